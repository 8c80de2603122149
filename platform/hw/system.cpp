// Halting and key scanning on the handheld.
#include "ds/input.h"
#include "ds/system.h"

namespace ds {

namespace {
KeyScanner keys;
}

void scanKeys() { keys.scan(); }
std::uint16_t keysDown() { return keys.down(); }
std::uint16_t keysHeld() { return keys.held(); }

void halt() {
  for (;;) {
    // Wait for interrupt through the system control coprocessor: the ARM9 sleeps until the
    // next interrupt and then goes back to sleep.
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
  }
}

}  // namespace ds
