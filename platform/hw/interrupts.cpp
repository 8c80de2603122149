// The interrupt side of the BIOS's vertical-blank wait (VBlankIntrWait, SWI 0x05).
//
// The BIOS's IRQ vector saves r0-r3, r12 and lr on the IRQ stack and calls the handler whose
// address is at DTCM + 0x3FFC, in ARM state. The wait sleeps until an interrupt, then returns
// once the vertical-blank bit shows up in the check flags at DTCM + 0x3FF8, which is the
// handler's job to set. (GBATEK, BIOS Halt Functions; DS Interrupts)
#include <cstdint>

#include "io.h"
#include "runtime.h"

extern "C" {
extern volatile std::uint32_t __irq_flags;
extern void (*volatile __irq_handler)();
}

namespace ds::hw {

namespace {

[[gnu::target("arm")]] void acknowledgeInterrupts() {
  const std::uint32_t pending = mmio::read32(REG_IE) & mmio::read32(REG_IF);
  mmio::write32(REG_IF, pending);
  __irq_flags = __irq_flags | pending;
}

}  // namespace

void enableVBlankInterrupt() {
  mmio::write32(REG_IME, 0);
  mmio::write32(REG_IE, 0);
  mmio::write32(REG_IF, ~0u);
  __irq_flags = 0;
  __irq_handler = acknowledgeInterrupts;
  mmio::write16(REG_DISPSTAT, DISPSTAT_VBLANK_IRQ);
  mmio::write32(REG_IE, IRQ_VBLANK);
  mmio::write32(REG_IME, 1);
}

}  // namespace ds::hw
