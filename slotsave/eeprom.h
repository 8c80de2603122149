// Reading a GBA cartridge's serial EEPROM from the DS: 68-bit read requests and their replies as
// DMA bitstreams, made by the ARM7 with the slot handed to it (ds/arm7.h), one block of 8 bytes at
// a time, into the layout emulators take (byte 8k + j is byte j of block k, first bit in bit 7).
// Only reads: writing has not been tried on real cartridges, and a wrong write loses the save.
#pragma once

#include <cstddef>
#include <cstdint>

// The two widths. Nothing on the chip tells them apart, and a request of the other width makes it
// lose its framing: the size comes from the game code or the owner, never from a probe.
enum class EepromSize : std::uint8_t {
  Bytes512,  // 6-bit block addresses, 64 blocks
  Bytes8K,   // 14-bit block addresses, 1,024 blocks
};

inline constexpr std::size_t eepromBytes(EepromSize size) { return size == EepromSize::Bytes512 ? 512 : 8192; }

enum class EepromRead : std::uint8_t {
  Done,
  NoAnswer,  // the ARM7 did not finish a transfer
  NoMemory,  // no buffer for the bitstreams
};

// Reads the whole chip into `out` (eepromBytes(size) bytes). Above a 16 MiB ROM the chip answers
// only at 0x09FFFF00 and up, so the requests go there whatever the ROM's size: that address serves
// both, and a ROM size judged wrong cannot send them into the ROM. Hands the slot to the ARM7 for
// the transfers and takes it back; leaves EXMEMCNT as it found it.
EepromRead readEeprom(EepromSize size, std::uint8_t* out);
