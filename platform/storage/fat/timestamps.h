// The dates FAT stamps on entries, from a calendar moment: what a volume's clock
// (FileSystem::setClock) returns, made from the handheld's real-time clock or the host's.
#pragma once

#include "volume.h"

namespace fat {

struct CalendarTime {
  int year;    // 1980-2107: the years a FAT date can hold
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-59; FAT keeps it in 2-second steps
};

// The earliest moment FAT can hold, 1980-01-01 00:00:00: what a volume without a clock stamps.
inline constexpr DosTime kEarliestDosTime = {(1 << 5) | 1, 0};

// The moment as FAT stores it; one FAT cannot hold, or that is no moment (month 13, hour 24...),
// is kEarliestDosTime, so that a clock gone wrong never writes a date that reads as garbage.
DosTime dosTime(const CalendarTime& moment);

}  // namespace fat
