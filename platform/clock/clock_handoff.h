// Where the ARM7 leaves the real-time clock's reading for the ARM9, which cannot reach the clock:
// a few bytes of main RAM outside the ARM9's image and stack (arm9.ld ends them at 0x023FF000),
// addressed through the 0x02FFF000 mirror, which the ARM9 does not cache, so that it reads what
// the ARM7 wrote.
//   +0   kClockHandoffMagic, written last: the bytes below are complete. The ARM7 clears it
//        before it writes them.
//   +4   the date and time as the clock replied, BCD: year (2000-2099), month, day, day of week,
//        hour (bit 6: afternoon), minute, second
//   +11  the clock's status register 1 (bit 1 set: the hour counts 0-23, else 0-11)
#pragma once

#include <cstdint>

namespace ds::arm7 {

inline constexpr std::uint32_t kClockHandoffAddress = 0x02FFF000;
inline constexpr std::uint32_t kClockHandoffMagic = 0x37435452;  // "RTC7"
inline constexpr std::uint32_t kClockHandoffDate = kClockHandoffAddress + 4;
inline constexpr unsigned kClockDateBytes = 7;
inline constexpr std::uint32_t kClockHandoffStatus = kClockHandoffDate + kClockDateBytes;

}  // namespace ds::arm7
