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
  // A reply read as a bus nothing drives: no chip, or one of the other width (an 8 KiB chip
  // given 6-bit addresses waits for more address bits and never replies).
  NothingAnswered,
  // 8 KiB requests, and the chip answered as a 512-byte one (eeprom.cpp says how it tells,
  // whyBlock0WasSilent: in the strict simulated chip, with no write frame begun).
  SizeLooksWrong,
  NoAnswer,  // the ARM7 did not finish a transfer: it timed out, or refused it
  Stopped,   // nothing tried: an earlier read ended in one of the three above
  NoMemory,  // no buffer for the bitstreams; nothing tried
};

// Reads the whole chip into `out` (eepromBytes(size) bytes) at the width `size` gives. Above a
// 16 MiB ROM the chip answers only at 0x09FFFF00 and up, so the requests go there whatever the
// ROM's size: that address serves both, and a ROM size judged wrong cannot send them into the
// ROM. Hands the slot to the ARM7 for the transfers and takes it back; leaves EXMEMCNT as it
// found it.
// The first request is always block 0's: its address bits are all 0, so the bits a chip of the
// other width leaves over are 0s too, which start no request, and above all no write.
// NothingAnswered, SizeLooksWrong and NoAnswer leave the chip in a state nobody knows (in the
// middle of a request, or with a late ARM7 still to come): the slot transfers stop
// (ds::stopSlotTransfers), and every later call returns Stopped until the DS is switched off,
// which resets the chip. After a time-out the bitstreams' buffer stays the ARM7's: never freed.
EepromRead readEeprom(EepromSize size, std::uint8_t* out);
