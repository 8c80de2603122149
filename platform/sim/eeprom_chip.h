// Serial EEPROM, 512 bytes or 8 KiB, in 8-byte blocks (GBATEK, GBA Cart Backup EEPROM).
//
// It sits in the top of the ROM address space (game_pak.h says where) and takes one bit per
// 16-bit access, in bit 0: a write clocks a bit in, a read clocks one out. Requests, most
// significant bit first:
//   read    1 1, the block address, 0          then 68 reads: 4 to ignore, the block's 64 bits
//   write   1 0, the block address, 64 bits, 0 then busy (reads 0) until the block is written
// The address is 6 bits on the 512-byte chip and 14 on the 8 KiB one (of which it decodes 10).
// Nothing tells the two apart but the length of the requests a chip takes: it just counts bits.
// Given a request of the other width it loses its framing: a short request leaves it waiting for
// more address bits, which the next request's bits supply; a long one is closed early and its
// leftover bits start a new request, which a 0 in second place makes a write. A write in the
// middle of a reply breaks the reply off and counts as a request's first bit.
// The chip drives only bit 0: a reply's bits; after a write 0 while busy; otherwise 1 (ready)
// until the next request begins. While it takes a request it leaves the bus alone. On the other
// 15 bits, and on bit 0 when the chip does not drive it, the multiplexed bus keeps the address, as
// past a ROM's end (rom_image.h): the chip's part of the window reads like open bus with bit 0
// set (GBATEK, GBA Cart Backup EEPROM).
// The block's image is kept in the layout emulators take: byte 8k + j is byte j of block k, its
// first bit in bit 7.
//
// The bits must come in a DMA's burst: GBATEK says plain processor loads and stores within a
// request do not work. A processor's store is not latched, and a processor's access in the
// middle of a request or reply breaks it off (the chip goes back to waiting for a request; a
// read gives a garbage bit). The ready poll after a write may be a plain load. At a 4-cycle second
// access (EXMEMCNT bit 4) the chip cannot follow a burst: its stores after the first unit are
// ignored and its reads give garbage bits (DS GBA-slot timings).
//
// A write keeps the chip busy for kWriteCycles of console time (about 6.5-7 ms a block); without
// a clock it is done at once. The chip's contents are kept for saving back unchanged; the SRAM
// window reads 0xFF, as an empty one, and ignores writes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "backup_chip.h"
#include "cartridge.h"

namespace sim {

class Clock;

class EepromChip : public BackupChip {
 public:
  static constexpr std::size_t kSmallBytes = 512;
  static constexpr std::size_t kLargeBytes = 8 * 1024;
  static constexpr std::size_t kBlockBytes = 8;
  static constexpr unsigned kReplyPadBits = 4;
  static constexpr unsigned kReplyBits = kReplyPadBits + 8 * kBlockBytes;
  static const std::uint64_t kWriteCycles;

  // The request's first two bits.
  enum Command : std::uint8_t {
    READ = 0b11,
    WRITE = 0b10,
  };

  enum class State : std::uint8_t {
    Idle,          // waiting for a request's first bit, a 1
    Started,       // first bit seen; the second makes it a read or a write
    ReadAddress,   // taking the block address, most significant bit first
    ReadEnd,       // taking the read request's closing bit
    Replying,      // giving 4 bits to ignore, then the block's 64, one a read
    WriteAddress,
    WriteData,     // taking the block's 64 bits
    WriteEnd,      // taking the write request's closing bit
    Busy,          // writing the block: reads 0
    Ready,         // the block written: reads 1 until a request begins
  };

  explicit EepromChip(std::size_t bytes = kLargeBytes);  // erased: every byte 0xFF
  // `image` must hold kSmallBytes or kLargeBytes.
  explicit EepromChip(std::vector<std::uint8_t> image);

  // The SRAM window: not driven.
  std::uint8_t read(std::uint32_t) override { return 0xFF; }
  void write(std::uint32_t, std::uint8_t) override {}
  unsigned minimumCycles() const override { return 0; }  // nothing of it is on the SRAM window
  std::span<const std::uint8_t> contents() const override { return memory_; }

  // One access in the chip's part of the ROM space; a read gives the bit the chip drives, if any.
  std::optional<unsigned> serialRead(const RomCycle& cycle);
  void serialWrite(std::uint16_t value, const RomCycle& cycle);

  // Console time for the busy period after a write; the clock must outlive the chip.
  void setClock(const Clock* clock) { clock_ = clock; }

  unsigned addressBits() const { return memory_.size() == kSmallBytes ? 6 : 14; }
  State state() const;
  std::uint64_t blocksWritten() const { return blocksWritten_; }

 private:
  void takeBit(unsigned bit);
  std::optional<unsigned> giveBit();
  bool betweenRequests() const;
  void startReply();
  std::uint32_t blockOffset() const;
  std::uint64_t now() const;
  bool busyNow() const;
  unsigned garbage();

  std::vector<std::uint8_t> memory_;
  State state_ = State::Idle;
  unsigned bitsTaken_ = 0;     // of the address or the data now being taken
  std::uint32_t address_ = 0;  // the block address as taken so far
  std::uint64_t data_ = 0;     // a write's data as taken so far, or the block being replied
  unsigned bitsGiven_ = 0;     // of the reply

  const Clock* clock_ = nullptr;
  std::uint64_t busyUntil_ = 0;
  std::uint32_t noise_ = 0x2545F491;  // the garbage a mistimed or broken-off read gives
  std::uint64_t blocksWritten_ = 0;
};

}  // namespace sim
