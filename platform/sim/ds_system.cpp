// Halting and key scanning on the console.
#include "console.h"
#include "ds/input.h"
#include "ds/system.h"

namespace ds {

void halt() { sim::stopRun(sim::RunEnd::Halted, "the program halted"); }

void scanKeys() { sim::Console::current().keyScanner().scan(); }
std::uint16_t keysDown() { return sim::Console::current().keyScanner().down(); }
std::uint16_t keysHeld() { return sim::Console::current().keyScanner().held(); }

}  // namespace ds
