#include "clock_date.h"

#include <cstdint>

#include "arm7/clock_handoff.h"
#include "ds/clock.h"
#include "ds/mmio.h"
#include "fat/timestamps.h"

namespace ds::hw {

namespace {

constexpr std::uint8_t kPm = 0x40;  // in the hour: afternoon, in either mode

// A byte that is no BCD gives a number past every field's range, which dosTime refuses.
int fromBcd(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

}  // namespace

fat::DosTime cardDate() {
  if (mmio::read32(CLOCK_HANDOFF_ADDRESS) != CLOCK_HANDOFF_MAGIC) return fat::kEarliestDosTime;
  std::uint8_t reply[CLOCK_HANDOFF_BYTES];
  for (unsigned i = 0; i < CLOCK_HANDOFF_BYTES; ++i) reply[i] = mmio::read8(CLOCK_HANDOFF_ADDRESS + 4 + i);
  // In 24-hour mode the hour already counts past 12 and the flag only repeats it; in 12-hour
  // mode the flag is the afternoon.
  int hour = fromBcd(reply[4] & ~kPm);
  if ((reply[4] & kPm) && hour < 12) hour += 12;
  return fat::dosTime({2000 + fromBcd(reply[0]), fromBcd(reply[1]), fromBcd(reply[2]), hour, fromBcd(reply[5]),
                       fromBcd(reply[6])});
}

}  // namespace ds::hw

namespace ds {

// The handheld's reading is the one the ARM7 left at start-up, as FAT stamps it (2-second steps).
bool readClock(ClockTime& now) {
  const fat::DosTime date = hw::cardDate();
  if (date.date == fat::kEarliestDosTime.date && date.time == fat::kEarliestDosTime.time) return false;
  now = {1980 + (date.date >> 9), (date.date >> 5) & 0x0F, date.date & 0x1F,
         date.time >> 11, (date.time >> 5) & 0x3F, (date.time & 0x1F) * 2};
  return true;
}

}  // namespace ds
