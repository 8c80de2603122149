// The DS's real-time clock, as the program can read it: the date and time the files it writes
// now are stamped with.
#pragma once

namespace ds {

struct ClockTime {
  int year;    // 2000-2099
  int month;   // 1-12
  int day;     // 1-31
  int hour;    // 0-23
  int minute;  // 0-59
  int second;  // 0-59
};

// False when the clock gave no reading that is a date.
bool readClock(ClockTime& now);

}  // namespace ds
