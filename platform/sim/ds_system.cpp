// Halting and key scanning on the console (the clock is the handheld's own code, hw/clock_date.cpp).
#include "console.h"
#include "ds/input.h"
#include "ds/system.h"

namespace ds {

void halt() { sim::stopRun(sim::RunEnd::Halted, "the program halted"); }

void scanKeys() { sim::Console::current().keyScanner().scan(); }
std::uint16_t keysDown() { return sim::Console::current().keyScanner().down(); }
std::uint16_t keysHeld() { return sim::Console::current().keyScanner().held(); }

}  // namespace ds
