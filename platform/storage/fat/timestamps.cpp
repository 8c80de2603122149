/*
 * Packs a calendar moment into FAT's date and time words, or gives the earliest FAT moment when
 * any field is out of range.
 */
#include "timestamps.h"

namespace fat {

DosTime dosTime(const CalendarTime& t) {
  const bool valid = t.year >= 1980 && t.year <= 2107 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
                     t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
  if (!valid) return kEarliestDosTime;
  return {static_cast<std::uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day),
          static_cast<std::uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2)};
}

}  // namespace fat
