// The ARM7 as this program uses it: at power-on its start-up reads the real-time clock and
// leaves the reading in main RAM for the ARM9 (platform/hw/arm7/start.S and clock_read.cpp), and
// then it sleeps for good. The console runs that start-up's code, the handheld's own, once, at
// power-on, before the ARM9's first instruction.
//
// Its bus: its own timers (0x04000100-0x0400010F), RTC_CR (0x04000138) and the main RAM both
// processors share (shared_ram.h); anything else is a fault. The two processors run side by side,
// so the ARM7 keeps time of its own, started with the console's; every access costs it a few
// cycles (its waits are counted by its timer, so that no figure here decides a phase's length).
// An ARM7 that has not finished after a tenth of a second of its time (the clock read takes
// under 2 ms) is given up, as a hung one would be: what it left in main RAM stays, and the ARM9
// runs on without it.
#pragma once

#include <cstdint>

#include "bus.h"
#include "real_time_clock.h"
#include "shared_ram.h"
#include "timers.h"

namespace sim {

class Arm7 {
 public:
  static constexpr unsigned kAccessCycles = 4;
  static constexpr std::uint64_t kPatience = Clock::kBusHz / 10;

  // Thrown out of the ARM7's code when its patience is up.
  struct GivenUp {};

  Arm7(RealTimeClock& rtc, SharedRam& shared) : rtc_(rtc), shared_(shared) {}

  void powerOn(std::uint64_t time) {
    now = time;
    startedAt = time;
  }
  Bus::Result read(std::uintptr_t address, Width width);
  Bus::Result write(std::uintptr_t address, Width width, std::uint32_t value);

  Timers timers;
  std::uint64_t now = 0;
  std::uint64_t startedAt = 0;

 private:
  void spend();

  RealTimeClock& rtc_;
  SharedRam& shared_;
};

}  // namespace sim
