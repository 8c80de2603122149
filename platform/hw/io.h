// ARM9 registers only the handheld half of the platform touches (GBATEK, DS Interrupts; DS
// Video; DS Memory Control).
#pragma once

#include "ds/mmio.h"

namespace ds::hw {

inline constexpr Address REG_DISPSTAT = 0x04000004;  // bits 3-5: display interrupts on
inline constexpr Address REG_IME = 0x04000208;       // bit 0: interrupts reach the processor
inline constexpr Address REG_IE = 0x04000210;        // enabled interrupt sources
inline constexpr Address REG_IF = 0x04000214;        // pending sources; writing 1 acknowledges

inline constexpr std::uint16_t DISPSTAT_VBLANK_IRQ = 0x0008;
inline constexpr std::uint16_t DISPSTAT_IRQS = 0x0038;  // vertical blank, horizontal blank, line match
// EXMEMCNT (ds/registers.h) bit 11; clear: the ARM9 owns the DS card slot.
inline constexpr std::uint16_t EXMEMCNT_NDS_SLOT_ARM7 = 0x0800;
inline constexpr std::uint32_t IRQ_VBLANK = 0x00000001;

}  // namespace ds::hw
