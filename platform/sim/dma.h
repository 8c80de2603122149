// DMA: the ARM9's four channels' registers, and what one transfer is (GBATEK, DS DMA Transfers).
//
// ARM9 channel n: source at 0x040000B0 + 12n, destination at +4, control at +8. Control: bits
// 0-20 the unit count (0: 0x200000), 21-22 the destination's step and 23-24 the source's (0
// increment, 1 decrement, 2 fixed, 3 increment and reload, which only a repeating transfer
// tells from increment), 25 repeat, 26 the unit (0: 16 bits, 1: 32), 27-29 the start (0: at
// once), 30 an interrupt at the end, 31 enable, which the DMA clears when it is done. The ARM7's
// channels sit at the same addresses on its own bus with a 14-bit unit count (16 bits for DMA3,
// 0 meaning one more than the field holds) and their start in bits 28-29.
//
// The console runs a transfer started at once as soon as the write that enabled it is done; the
// processor waits for it. No other start, no repeat and no interrupt is modelled: a program that
// enables one stops with a fault rather than waiting for a transfer that never comes.
// No DMA reaches the TCMs: only the processor sees them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "width.h"

namespace sim {

struct DmaTransfer {
  enum class Step : std::uint8_t { Increment, Decrement, Fixed, IncrementReload };
  std::uintptr_t source = 0;
  std::uintptr_t destination = 0;
  std::uint32_t units = 0;
  Width unit = Width::Half;
  Step sourceStep = Step::Increment;
  Step destinationStep = Step::Increment;
};

class Arm9Dma {
 public:
  static constexpr std::uint32_t kBase = 0x040000B0;
  static constexpr std::uint32_t kStride = 12;
  static constexpr unsigned kChannels = 4;
  static constexpr std::uint32_t kMaxUnits = 0x200000;

  enum Control : std::uint32_t {
    COUNT_MASK = 0x001FFFFF,
    DESTINATION_STEP_SHIFT = 21,
    SOURCE_STEP_SHIFT = 23,
    REPEAT = 1u << 25,
    UNIT_32_BITS = 1u << 26,
    START_SHIFT = 27,
    START_MASK = 7u << START_SHIFT,
    IRQ_AT_END = 1u << 30,
    ENABLE = 1u << 31,
  };

  struct Channel {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint32_t control = 0;
  };

  bool ioRead(std::uint32_t address, std::uint8_t& byte) const;
  bool ioWrite(std::uint32_t address, std::uint8_t byte);

  // The channel that the last write enabled, once: the console runs it after that write.
  std::optional<unsigned> takeStarted() {
    const auto started = started_;
    started_.reset();
    return started;
  }
  static DmaTransfer transferOf(const Channel& channel);

  std::array<Channel, kChannels> channels{};

 private:
  std::optional<unsigned> started_;
};

}  // namespace sim
