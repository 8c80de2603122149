// GBA cartridge flash, 64 KiB or 128 KiB, with its command state machine. Commands are byte
// writes to window offsets 0x5555 and 0x2AAA (GBATEK, GBA Cart Backup Flash ROM):
//   identify        AA>5555 55>2AAA 90>5555; offsets 0 and 1 then read maker and device;
//                   AA>5555 55>2AAA F0>5555 goes back to reading data, on every chip. A lone
//                   F0 is only Macronix's "terminate after timeout", for a busy program or
//                   erase (which never is here): it leaves identify mode on no chip.
//   byte program    AA>5555 55>2AAA A0>5555, then the byte to its offset (can only clear bits)
//                   Atmel instead: AA 55 A0>5555, then the 128 bytes of one page, which is
//                   erased and written whole
//   sector erase    AA>5555 55>2AAA 80>5555 AA>5555 55>2AAA, then 30 to the 4 KiB sector (not
//                   Atmel)
//   chip erase      AA>5555 55>2AAA 80>5555 AA>5555 55>2AAA 10>5555
//   bank select     AA>5555 55>2AAA B0>5555, then the bank number to offset 0 (128 KiB only);
//                   without the AA 55 before it, B0 is no command
// Any other write in the middle of a sequence breaks it off and the chip reads data again.
// Chips (maker, device): 64 KiB Panasonic 32/1B, Atmel 1F/3D, Macronix C2/1C; 128 KiB Sanyo
// 62/13, Macronix C2/09.
// Reads never disturb a sequence. Program and erase complete at once: the milliseconds a real
// chip spends busy, and its status reads meanwhile, are not modelled.
#pragma once

#include <cstdint>
#include <vector>

#include "backup_chip.h"

namespace sim {

class FlashChip : public BackupChip {
 public:
  struct Id {
    std::uint8_t maker;
    std::uint8_t device;
  };
  static constexpr Id kId64K{0x32, 0x1B};   // Panasonic, 64 KiB
  static constexpr Id kId128K{0x62, 0x13};  // Sanyo, 128 KiB
  static constexpr Id kAtmel64K{0x1F, 0x3D};
  static constexpr Id kMacronix64K{0xC2, 0x1C};
  static constexpr Id kMacronix128K{0xC2, 0x09};
  static constexpr std::uint8_t kAtmel = 0x1F;
  static constexpr std::size_t kAtmelPageBytes = 128;
  static constexpr std::size_t kBankBytes = 64 * 1024;
  static constexpr std::size_t kSectorBytes = 4 * 1024;

  enum Command : std::uint8_t {
    UNLOCK_1 = 0xAA,      // to 0x5555
    UNLOCK_2 = 0x55,      // to 0x2AAA
    IDENTIFY = 0x90,
    ERASE = 0x80,
    ERASE_CHIP = 0x10,    // to 0x5555 after a second unlock
    ERASE_SECTOR = 0x30,  // to the sector after a second unlock
    PROGRAM = 0xA0,
    SELECT_BANK = 0xB0,
    RESET = 0xF0,
  };
  static constexpr std::uint32_t kCommandOffset = 0x5555;
  static constexpr std::uint32_t kUnlockOffset = 0x2AAA;

  // Where the chip is in a command sequence.
  enum class State {
    Ready,           // reading data (or IDs), waiting for AA
    Unlocking,       // AA seen, waiting for 55
    Unlocked,        // AA 55 seen, waiting for the command at 0x5555
    Programming,     // waiting for the byte to program
    EraseUnlocking,  // 80 seen, waiting for AA
    EraseUnlocking2, // 80 AA seen, waiting for 55
    EraseUnlocked,   // 80 AA 55 seen, waiting for 10 or 30
    SelectingBank,   // waiting for the bank number at offset 0
    WritingPage,     // Atmel: taking the bytes of one 128-byte page
  };

  // `banks` is 1 (64 KiB) or 2 (128 KiB); erased: every byte 0xFF. Panasonic or Sanyo.
  explicit FlashChip(unsigned banks);
  // `image` must hold 64 KiB or 128 KiB; the chip's size follows it. Panasonic or Sanyo.
  explicit FlashChip(std::vector<std::uint8_t> image);
  // One of the chips above, its size following its ID.
  FlashChip(Id id, std::vector<std::uint8_t> image);
  static unsigned banksOf(Id id);  // 0 for an ID not modelled

  std::uint8_t read(std::uint32_t offset) override;
  void write(std::uint32_t offset, std::uint8_t value) override;
  std::span<const std::uint8_t> contents() const override { return memory_; }

  unsigned banks() const { return static_cast<unsigned>(memory_.size() / kBankBytes); }
  Id id() const { return id_; }
  State state() const { return state_; }
  bool identifying() const { return identifying_; }
  unsigned currentBank() const { return static_cast<unsigned>((bank_ - memory_.data()) / kBankBytes); }

 private:
  State afterCommand(std::uint8_t command);
  State afterEraseCommand(std::uint32_t offset, std::uint8_t command);

  bool atmel() const { return id_.maker == kAtmel; }
  State writePage(std::uint32_t offset, std::uint8_t value);

  std::vector<std::uint8_t> memory_;
  Id id_;
  std::uint8_t* bank_;  // the 64 KiB the window shows
  std::uint32_t page_ = 0;         // Atmel: the page being written
  std::size_t pageBytesTaken_ = 0;
  State state_ = State::Ready;
  bool identifying_ = false;  // offsets 0 and 1 read the IDs
};

}  // namespace sim
