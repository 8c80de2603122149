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

// The processor sleeps in the wait for interrupt until IE & IF has a bit set, whatever IME and
// the CPSR say (GBATEK, ARM CP15 Cache Commands; DS Interrupts). So every source is switched
// off in IE and at the display, what is pending is acknowledged, and the CPSR's I bit keeps
// the interrupt handler out as well: the wait then lasts until the console is switched off,
// with the screens as they are. The loop only guards against a spurious wake-up.
[[gnu::target("arm")]] void halt() {
  asm volatile(
      "mrs r0, cpsr\n"
      "orr r0, r0, #0x80\n"
      "msr cpsr_c, r0"
      :
      :
      : "r0", "memory");
  mmio::write32(hw::REG_IME, 0);
  mmio::write32(hw::REG_IE, 0);
  const std::uint16_t status = mmio::read16(hw::REG_DISPSTAT);
  mmio::write16(hw::REG_DISPSTAT, static_cast<std::uint16_t>(status & ~hw::DISPSTAT_IRQS));
  mmio::write32(hw::REG_IF, ~0u);
  for (;;) {
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(0) : "memory");
  }
}

}  // namespace ds
