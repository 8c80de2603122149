// Halting and key scanning on the handheld.
#include "ds/input.h"
#include "ds/system.h"
#include "io.h"

namespace ds {

namespace {
KeyScanner keys;
}

void scanKeys() { keys.scan(); }
std::uint16_t keysDown() { return keys.down(); }
std::uint16_t keysHeld() { return keys.held(); }

void halt() {
  // With IME clear no interrupt reaches the processor, so the wait for one through the system
  // control coprocessor lasts until the console is switched off; the loop only guards against
  // a spurious wake-up.
  mmio::write32(hw::REG_IME, 0);
  for (;;) {
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
  }
}

}  // namespace ds
