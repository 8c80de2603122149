#include "clock_date.h"

#include <cstdint>

#include "arm7/clock_handoff.h"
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
