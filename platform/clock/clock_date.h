// The date the files written on the card carry: the real-time clock as the ARM7 read it at
// start-up (arm7/clock_handoff.h), moved on by the time the ARM9 has counted since its own
// start-up, so that a file carries the moment it was written.
//
// The count: timer 1 at the bus clock / 1,024 (33,513,982 Hz, GBATEK DS Timers), timers 2 and 3
// counting the overflows of the one before: 48 bits of 1,024 cycles, which never wrap. Timer n's
// counter (read) and reload (write) are at 0x04000100 + 4n, its control at 0x04000102 + 4n:
// bits 0-1 the prescaler (3: / 1,024), bit 2 count the previous timer's overflows, bit 7 on.
#pragma once

#include <cstdint>
#include <optional>

#include "fat/timestamps.h"
#include "fat/volume.h"

namespace ds::hw {

inline constexpr unsigned kCountTimerFirst = 1;  // timers 1, 2 and 3
inline constexpr std::uint16_t kTimerOn = 0x0080;
inline constexpr std::uint16_t kTimerCountUp = 0x0004;
inline constexpr std::uint16_t kTimerDiv1024 = 0x0003;
inline constexpr std::uint64_t kCyclesPerSecond = 33'513'982;

// Starts the count from zero. The start-up calls it once, long before the first file is written.
void startTimeCount();

// Bus cycles since startTimeCount, in steps of 1,024.
std::uint64_t cyclesCounted();

// The moment now, or none when the ARM7 left no reading or one that is no moment (a clock that
// did not answer reads all ones or all zeros, neither of them a date).
std::optional<fat::CalendarTime> clockNow();

// clockNow as FAT stamps it; 1980-01-01 00:00:00 when there is none.
fat::DosTime cardDate();

}  // namespace ds::hw
