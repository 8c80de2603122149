// The card's file dates from the real-time clock, on the simulated console: the ARM7's own clock
// read (hw/arm7/clock_read.cpp) against the simulated clock chip, then the ARM9's reading of the
// hand-off (hw/clock_date.cpp), as FAT stamps it.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "ds/mmio.h"
#include "fat/timestamps.h"
#include "clock_date.h"
#include "clock_handoff.h"
#include "sim/console.h"

namespace clock_test {

using sim::RealTimeClock;

// The ARM7's clock read with its wire order and phase length free: a copy of what the ARM7 does,
// for the orders and speeds a real clock refuses. The reply and the hand-off go as the ARM7's do.
void readClockWith(bool mostSignificantFirst, std::uint16_t phaseCycles) {
  const auto wait = [phaseCycles] {
    const std::uint16_t start = ds::mmio::read16(0x04000100);
    while (static_cast<std::uint16_t>(ds::mmio::read16(0x04000100) - start) < phaseCycles) {
    }
  };
  const auto set = [&](std::uint8_t lines) {
    ds::mmio::write8(RealTimeClock::kAddress, lines);
    wait();
  };
  constexpr std::uint8_t kDriveAll = 0x70, kDriveLines = 0x60;  // data too, or only clock and select
  constexpr std::uint8_t kClock = RealTimeClock::kClock, kSelect = RealTimeClock::kSelect;
  const auto transfer = [&](std::uint8_t command, std::uint8_t* reply, unsigned count) {
    set(kDriveAll | kClock);
    set(kDriveAll | kClock | kSelect);
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t data = (mostSignificantFirst ? command >> (7 - i) : command >> i) & 1;
      set(kDriveAll | kSelect | data);
      set(kDriveAll | kSelect | kClock | data);
    }
    for (unsigned i = 0; i < count; ++i) {
      reply[i] = 0;
      for (unsigned bit = 0; bit < 8; ++bit) {
        set(kDriveLines | kSelect);
        ds::mmio::write8(RealTimeClock::kAddress, kDriveLines | kSelect | kClock);
        reply[i] = static_cast<std::uint8_t>(reply[i] | (ds::mmio::read8(RealTimeClock::kAddress) & 1) << bit);
        wait();
      }
    }
    set(kDriveAll | kClock);
  };
  using namespace ds::arm7;
  ds::mmio::write32(kClockHandoffAddress, 0);
  ds::mmio::write16(0x04000102, 0x0080);  // timer 0 on, at the bus clock
  std::uint8_t status = 0, date[kClockDateBytes];
  transfer(0x61, &status, 1);
  transfer(0x65, date, kClockDateBytes);
  ds::mmio::write16(0x04000102, 0);
  for (unsigned i = 0; i < kClockDateBytes; ++i) ds::mmio::write8(kClockHandoffDate + i, date[i]);
  ds::mmio::write8(kClockHandoffStatus, status);
  ds::mmio::write32(kClockHandoffAddress, kClockHandoffMagic);
}

std::string text(const std::optional<fat::CalendarTime>& t) {
  if (!t) return "none";
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day, t->hour, t->minute,
                t->second);
  return out;
}

std::int64_t secondsOf(const fat::CalendarTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return timegm(&tm);
}

struct Row {
  const char* name;
  fat::CalendarTime set;  // the clock's calendar at power-on
  RealTimeClock::HourMode mode;
  RealTimeClock::Line line;
  std::function<void()> arm7;  // null: the ARM7's own clock read
  std::optional<fat::CalendarTime> dated;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

using Mode = RealTimeClock::HourMode;
using Line = RealTimeClock::Line;
constexpr fat::CalendarTime kAnyDay = {2031, 2, 3, 4, 5, 6};

const Row kRows[] = {
    // A leap day's last seconds: the day and the two-second step FAT keeps.
    {"TwentyFourHourLeapDay", {2024, 2, 29, 23, 59, 58}, Mode::TwentyFour, Line::Working, nullptr,
     fat::CalendarTime{2024, 2, 29, 23, 59, 58}},
    // 12-hour mode: 3 with the afternoon flag.
    {"TwelveHourAfternoon", {2024, 7, 14, 15, 4, 6}, Mode::Twelve, Line::Working, nullptr,
     fat::CalendarTime{2024, 7, 14, 15, 4, 6}},
    // Noon: 0 with the afternoon flag.
    {"TwelveHourNoon", {2024, 7, 14, 12, 30, 0}, Mode::Twelve, Line::Working, nullptr,
     fat::CalendarTime{2024, 7, 14, 12, 30, 0}},
    // Twelve o'clock at night: 0 without the flag is hour 0, not 12.
    {"TwelveHourMidnight", {2024, 1, 1, 0, 15, 20}, Mode::Twelve, Line::Working, nullptr,
     fat::CalendarTime{2024, 1, 1, 0, 15, 20}},
    // A data line that reads 1 throughout (every byte 0xFF, no BCD): no date.
    {"DataLineStuckHigh", kAnyDay, Mode::TwentyFour, Line::StuckHigh, nullptr, std::nullopt},
    // A data line that reads 0 throughout (month 0, day 0): no date.
    {"DataLineStuckLow", kAnyDay, Mode::TwentyFour, Line::StuckLow, nullptr, std::nullopt},
    // The command least significant bit first (1,0,1,0,... on the wire): the chip stays silent.
    {"ReversedCommand", kAnyDay, Mode::TwentyFour, Line::Working, [] { readClockWith(false, 336); }, std::nullopt},
    // The right order, with 2 us clock phases: too fast for the chip.
    {"ClockPhasesTooShort", kAnyDay, Mode::TwentyFour, Line::Working, [] { readClockWith(true, 67); },
     std::nullopt},
    // An ARM7 that never gets as far as the hand-off: the ARM9 runs on, without a date.
    {"Arm7NeverFinishes", kAnyDay, Mode::TwentyFour, Line::Working,
     [] {
       for (;;) ds::mmio::read8(RealTimeClock::kAddress);
     },
     std::nullopt},
};

class ClockDates : public testing::TestWithParam<Row> {};

TEST_P(ClockDates, ReadOnTheWireAndStampedByFat) {
  const Row& row = GetParam();
  sim::Console console;
  console.clock().setDateAtPowerOn(secondsOf(row.set));
  console.realTimeClock().hourMode = row.mode;
  console.realTimeClock().dataLine = row.line;
  if (row.arm7) console.setArm7Program(row.arm7);

  std::optional<fat::CalendarTime> now;
  fat::DosTime stamp{};
  const sim::RunResult result = console.run([&] {
    now = ds::hw::clockNow();
    stamp = ds::hw::cardDate();
  });
  ASSERT_EQ(result.end, sim::RunEnd::Returned) << result.fault;

  EXPECT_EQ(text(now), text(row.dated));
  const fat::DosTime expected = row.dated ? fat::dosTime(*row.dated) : fat::kEarliestDosTime;
  EXPECT_EQ(stamp.date, expected.date);
  EXPECT_EQ(stamp.time, expected.time);
  // Status register 1, then the date and time: both answered, or neither.
  EXPECT_EQ(console.realTimeClock().answered, row.dated ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClockDates, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Each processor reaches only its own registers: the clock is the ARM7's alone, and what the
// ARM7 touches beyond its bus is a fault of the run, named as the ARM7's.
TEST(ClockBus, OnlyTheArm7ReachesTheClock) {
  struct Case {
    const char* name;
    std::function<void()> arm7, arm9;
    std::string fault;
  };
  const Case cases[] = {
      {"the ARM9 reads RTC_CR", nullptr, [] { ds::mmio::read8(RealTimeClock::kAddress); },
       "8-bit read at 0x04000138, where nothing answers"},
      {"the ARM7 writes POWCNT1 (the ARM9's)", [] { ds::mmio::write16(0x04000304, 1); }, [] {},
       "ARM7: 16-bit write at 0x04000304, where nothing answers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    if (c.arm7) console.setArm7Program(c.arm7);
    bool after = false;
    const sim::RunResult result = console.run([&] {
      c.arm9();
      after = true;
    });
    EXPECT_EQ(result.end, sim::RunEnd::Fault);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_FALSE(after);
  }
}

}  // namespace clock_test
