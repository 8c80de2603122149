// GBA cartridge flash: the command protocol and the chips known, shared by the DS program that
// drives them and the simulated console's model of them (GBATEK, GBA Cart Backup Flash ROM).
//
// Commands are byte writes into the SRAM window: AA>5555, 55>2AAA, then the command>5555.
//   identify      90; offsets 0 and 1 then read maker and device; AA 55 F0>5555 reads data again
//   byte program  A0, then the byte to its offset (only clears bits). Atmel: A0, then the 128
//                 bytes of one page, which is erased and written whole
//   sector erase  80, AA>5555, 55>2AAA, then 30 to the 4 KiB sector (not Atmel)
//   chip erase    80, AA>5555, 55>2AAA, 10>5555
//   bank select   B0, then the bank number to offset 0 (128 KiB chips)
//   terminate     F0>5555 alone: Macronix after a time-out, before it takes another command
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba::flash {

enum Command : std::uint8_t {
  UNLOCK_1 = 0xAA,      // to 0x5555
  UNLOCK_2 = 0x55,      // to 0x2AAA
  IDENTIFY = 0x90,
  ERASE = 0x80,
  ERASE_CHIP = 0x10,    // to 0x5555 after a second unlock
  ERASE_SECTOR = 0x30,  // to the sector after a second unlock
  PROGRAM = 0xA0,
  SELECT_BANK = 0xB0,
  RESET = 0xF0,         // also Macronix's terminate, alone at 0x5555 while busy
};

inline constexpr std::uint32_t kCommandOffset = 0x5555;
inline constexpr std::uint32_t kUnlockOffset = 0x2AAA;
inline constexpr std::uint32_t kBankNumberOffset = 0x0000;
inline constexpr std::size_t kBankBytes = 64 * 1024;
inline constexpr std::size_t kSectorBytes = 4 * 1024;
inline constexpr std::size_t kAtmelPageBytes = 128;

struct Id {
  std::uint8_t maker;
  std::uint8_t device;
};
inline constexpr bool operator==(Id a, Id b) { return a.maker == b.maker && a.device == b.device; }

inline constexpr Id kPanasonic64K{0x32, 0x1B};
inline constexpr Id kSst64K{0xBF, 0xD4};
inline constexpr Id kMacronix64K{0xC2, 0x1C};
inline constexpr Id kAtmel64K{0x1F, 0x3D};
inline constexpr Id kSanyo128K{0x62, 0x13};
inline constexpr Id kMacronix128K{0xC2, 0x09};
inline constexpr std::uint8_t kAtmelMaker = 0x1F;
inline constexpr std::uint8_t kMacronixMaker = 0xC2;

// A chip the DS program can read and write, with its published time-outs in ms (GBATEK; the
// 128 KiB chips are not tabulated there and take Macronix's).
struct Chip {
  Id id;
  const char* maker;  // for the screen: "Sanyo"
  std::uint8_t banks;  // 64 KiB each
  bool pageWrite;            // Atmel: 128-byte pages, no sector erase
  std::uint16_t programMs;   // one byte
  std::uint16_t eraseMs;     // one 4 KiB sector
  std::uint16_t chipEraseMs;
  std::uint16_t pageMs;      // one Atmel page
  bool terminateAfterTimeOut;  // Macronix: F0>5555 before it takes another command

  std::size_t bytes() const { return banks * kBankBytes; }
};

inline constexpr Chip kChips[] = {
    {kSst64K, "SST", 1, false, 10, 40, 200, 0, false},
    {kPanasonic64K, "Panasonic", 1, false, 10, 500, 500, 0, false},
    {kMacronix64K, "Macronix", 1, false, 10, 2000, 2000, 0, true},
    {kAtmel64K, "Atmel", 1, true, 0, 0, 40, 40, false},
    {kSanyo128K, "Sanyo", 2, false, 10, 2000, 2000, 0, false},
    {kMacronix128K, "Macronix", 2, false, 10, 2000, 2000, 0, true},
};

// The chip with this ID, or null.
constexpr const Chip* findChip(Id id) {
  for (const Chip& chip : kChips) {
    if (chip.id == id) return &chip;
  }
  return nullptr;
}

}  // namespace gba::flash
