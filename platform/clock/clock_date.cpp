#include "clock_date.h"

#include "clock_handoff.h"
#include "ds/clock.h"
#include "ds/mmio.h"

namespace ds::hw {

namespace {

constexpr Register<std::uint16_t> TM1CNT_L{0x04000104};
constexpr Register<std::uint16_t> TM1CNT_H{0x04000106};
constexpr Register<std::uint16_t> TM2CNT_L{0x04000108};
constexpr Register<std::uint16_t> TM2CNT_H{0x0400010A};
constexpr Register<std::uint16_t> TM3CNT_L{0x0400010C};
constexpr Register<std::uint16_t> TM3CNT_H{0x0400010E};

constexpr std::uint8_t kPm = 0x40;             // in the hour: afternoon
constexpr std::uint8_t kStatus24Hour = 0x02;   // in status register 1

// -1 for a byte that is no BCD number.
int bcd(std::uint8_t b) { return (b >> 4) > 9 || (b & 0x0F) > 9 ? -1 : (b >> 4) * 10 + (b & 0x0F); }

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// The clock's reply as a moment, if it is one. The clock counts years 2000-2099.
std::optional<fat::CalendarTime> decode(const std::uint8_t (&reply)[arm7::kClockDateBytes], std::uint8_t status) {
  const int year = bcd(reply[0]), month = bcd(reply[1]), day = bcd(reply[2]);
  const int hour = bcd(reply[4] & ~kPm), minute = bcd(reply[5]), second = bcd(reply[6]);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(2000 + year, month)) return std::nullopt;
  if (minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  int hour24 = hour;
  if (status & kStatus24Hour) {
    // The afternoon flag only repeats what the hour says.
    if (hour < 0 || hour > 23) return std::nullopt;
  } else {
    // 0-11 and the flag; a clock that writes twelve o'clock as 12 is read the same way.
    if (hour < 0 || hour > 12) return std::nullopt;
    hour24 = hour % 12 + (reply[4] & kPm ? 12 : 0);
  }
  return fat::CalendarTime{2000 + year, month, day, hour24, minute, second};
}

// Days since 2000-01-01 and back (a proleptic Gregorian calendar, which the clock's century
// and FAT's years lie in).
std::int64_t daysSince2000(int y, int m, int d) {
  std::int64_t days = 0;
  for (int year = 2000; year < y; ++year) days += leapYear(year) ? 366 : 365;
  for (int month = 1; month < m; ++month) days += daysInMonth(y, month);
  return days + d - 1;
}

fat::CalendarTime later(const fat::CalendarTime& t, std::uint64_t seconds) {
  std::int64_t total = ((daysSince2000(t.year, t.month, t.day) * 24 + t.hour) * 60 + t.minute) * 60 + t.second +
                       static_cast<std::int64_t>(seconds);
  fat::CalendarTime out{};
  out.second = static_cast<int>(total % 60);
  total /= 60;
  out.minute = static_cast<int>(total % 60);
  total /= 60;
  out.hour = static_cast<int>(total % 24);
  std::int64_t days = total / 24;
  int year = 2000;
  // Past FAT's last year nothing is stamped anyway: stop counting years there.
  for (; year <= 2107; ++year) {
    const int length = leapYear(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
  }
  int month = 1;
  for (; month < 12 && days >= daysInMonth(year, month); ++month) days -= daysInMonth(year, month);
  out.year = year;
  out.month = month;
  out.day = static_cast<int>(days) + 1;
  return out;
}

}  // namespace

void startTimeCount() {
  TM1CNT_H = 0;
  TM2CNT_H = 0;
  TM3CNT_H = 0;
  TM1CNT_L = 0;
  TM2CNT_L = 0;
  TM3CNT_L = 0;
  // The counting timers first, so that none of timer 1's overflows is missed.
  TM3CNT_H = kTimerOn | kTimerCountUp;
  TM2CNT_H = kTimerOn | kTimerCountUp;
  TM1CNT_H = kTimerOn | kTimerDiv1024;
}

std::uint64_t cyclesCounted() {
  std::uint16_t high, middle, low;
  // An overflow between the reads shows as a changed upper part: read again.
  do {
    high = TM3CNT_L;
    middle = TM2CNT_L;
    low = TM1CNT_L;
  } while (middle != TM2CNT_L || high != TM3CNT_L);
  return (std::uint64_t{high} << 32 | std::uint64_t{middle} << 16 | low) * 1024;
}

std::optional<fat::CalendarTime> clockNow() {
  if (mmio::read32(arm7::kClockHandoffAddress) != arm7::kClockHandoffMagic) return std::nullopt;
  std::uint8_t reply[arm7::kClockDateBytes];
  for (unsigned i = 0; i < arm7::kClockDateBytes; ++i) reply[i] = mmio::read8(arm7::kClockHandoffDate + i);
  const std::uint8_t status = mmio::read8(arm7::kClockHandoffStatus);
  const std::optional<fat::CalendarTime> read = decode(reply, status);
  if (!read) return std::nullopt;
  return later(*read, cyclesCounted() / kCyclesPerSecond);
}

fat::DosTime cardDate() {
  const std::optional<fat::CalendarTime> now = clockNow();
  return now ? fat::dosTime(*now) : fat::kEarliestDosTime;
}

}  // namespace ds::hw

namespace ds {

// The ARM7's reading at start-up and the time counted since: what the card's files are stamped
// with, to the second.
bool readClock(ClockTime& now) {
  const std::optional<fat::CalendarTime> read = hw::clockNow();
  if (!read) return false;
  now = {read->year, read->month, read->day, read->hour, read->minute, read->second};
  return true;
}

}  // namespace ds
