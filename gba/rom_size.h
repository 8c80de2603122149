// How much of the GBA slot's 32 MiB ROM window is the cartridge's ROM. Past the ROM's end a DS
// reads open bus: the multiplexed address/data bus keeps the address, so each halfword reads as
// its own offset / 2 (GBATEK, GBA Unpredictable Things). An empty slot read at the 10-cycle
// setting gives that OR 0xFE08. Emulators fill instead: DeSmuME with 0xFFFF, melonDS with 0x0000.
//
// The rule: a trailing run of open bus at least kMinOpenBusRun long starts where the ROM ends; a
// window that is open bus throughout is an empty slot; otherwise trailing fill (0xFF or 0x00
// bytes) is cut off and what is left rounded up to the power of two ROM chips come in.
//
// Two ways to apply it: over a whole window in memory (a dump), and over the live bus, where
// blocks of the window are sampled and only the last few KiB before the end are read whole.
//
// An EEPROM cartridge's chip sits on the ROM bus too, selected by cartridge line A23 (GBATEK, GBA
// Cart Backup EEPROM). Beside a ROM of 16 MiB or less it answers in the whole upper 16 MiB, bit 0
// its own (1 while idle) and the other lines undriven, which fits none of the patterns above: the
// ROM is then looked for in the lower half alone. Beside a 32 MiB ROM it answers only in the
// window's last 256 bytes, which hold no ROM a DS can read: a copy fills them (kEepromTopFill).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gba {

inline constexpr std::uint32_t kRomWindowBytes = 32u << 20;

// A trailing run of open bus shorter than this may be the ROM's own data.
inline constexpr std::uint64_t kMinOpenBusRun = 4096;

// What the bus reads at `offset` past a ROM's end; `orMask` 0xFE08 for an empty slot at 10 cycles.
constexpr std::uint16_t openBusHalfword(std::uint64_t offset, std::uint16_t orMask = 0) {
  return static_cast<std::uint16_t>(((offset / 2) & 0xFFFF) | orMask);
}

// Where an EEPROM cartridge's chip answers: the upper half of the window, or its last 256 bytes.
inline constexpr std::uint32_t kEepromHalfStart = kRomWindowBytes / 2;
inline constexpr std::uint32_t kEepromTopBytes = 256;
// What a copy of a 32 MiB EEPROM cartridge holds in place of the chip's 256 bytes: erased ROM.
inline constexpr std::uint8_t kEepromTopFill = 0xFF;

// Of a ROM of `romBytes`, the bytes that can be read from the slot: all but the chip's 256 on a
// 32 MiB EEPROM cartridge.
constexpr std::uint32_t readableRomBytes(std::uint32_t romBytes, bool eepromCartridge) {
  constexpr std::uint32_t kBelowChip = kRomWindowBytes - kEepromTopBytes;
  return eepromCartridge && romBytes > kBelowChip ? kBelowChip : romBytes;
}

// Bytes of real ROM at the start of a ROM-window dump (little-endian halfwords); 0 for an empty
// slot. `eepromCartridge`: the cartridge's save is an EEPROM (its ROM names one, or its game is
// known to have one).
std::uint64_t realRomSize(std::span<const std::uint8_t> window, bool eepromCartridge);

// The ROM's halfwords on the live bus, one read each.
class RomReader {
 public:
  virtual std::uint16_t halfword(std::uint32_t offset) = 0;

 protected:
  ~RomReader() = default;
};

// The same rule over the 32 MiB window read through `rom`: a few thousand reads however large
// the ROM. Its last 256 bytes are never read: on a 32 MiB cartridge with an EEPROM they are the
// EEPROM's.
std::uint32_t sampledRomSize(RomReader& rom, bool eepromCartridge);

}  // namespace gba
