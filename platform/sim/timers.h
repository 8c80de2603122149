// One processor's four timers (GBATEK, DS Timers). Timer n: TMnCNT_L at 0x04000100 + 4n reads
// the counter and writes the reload value; TMnCNT_H at 0x04000102 + 4n is the control: bits 0-1
// the prescaler (every 1, 64, 256 or 1,024 bus cycles), bit 2 count-up (timers 1-3: count the
// previous timer's overflows instead), bit 6 the overflow interrupt (not modelled: nothing here
// asks for it), bit 7 on. Switched on, a timer starts from its reload value; at each overflow
// it takes the reload value again.
//
// The counters follow console time; they are brought up to date whenever one of the registers
// is touched.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class Timers {
 public:
  static constexpr std::uint32_t kBase = 0x04000100;
  static constexpr std::uint32_t kBytes = 16;
  static constexpr std::uint16_t kOn = 0x0080;
  static constexpr std::uint16_t kCountUp = 0x0004;
  static constexpr std::uint16_t kPrescalerMask = 0x0003;
  static constexpr std::uint16_t kControlBits = 0x00C7;

  struct Timer {
    std::uint16_t reload = 0;
    std::uint16_t control = 0;
    std::uint16_t counter = 0;
    std::uint64_t startedAt = 0;  // console time it was switched on
  };

  bool ioRead(std::uint32_t address, std::uint64_t now, std::uint8_t& byte);
  bool ioWrite(std::uint32_t address, std::uint64_t now, std::uint8_t byte);

  // Switches timer n on at `now` with `control`, as a program's write of TMnCNT_H would.
  void start(unsigned n, std::uint16_t control, std::uint64_t now);

  // Brings every counter up to `now` (never back).
  void catchUp(std::uint64_t now);

  std::array<Timer, 4> timers{};

 private:
  std::uint64_t seenUpTo_ = 0;
};

}  // namespace sim
