// Halting, key scanning and the clock on the console.
#include <ctime>

#include "console.h"
#include "ds/clock.h"
#include "ds/input.h"
#include "ds/system.h"

namespace ds {

void halt() { sim::stopRun(sim::RunEnd::Halted, "the program halted"); }

void scanKeys() { sim::Console::current().keyScanner().scan(); }
std::uint16_t keysDown() { return sim::Console::current().keyScanner().down(); }
std::uint16_t keysHeld() { return sim::Console::current().keyScanner().held(); }

bool readClock(ClockTime& now) {
  const auto date = static_cast<std::time_t>(sim::Console::current().clock().date());
  std::tm t{};
  if (!gmtime_r(&date, &t) || t.tm_year + 1900 < 2000 || t.tm_year + 1900 > 2099) return false;
  now = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  return true;
}

}  // namespace ds
