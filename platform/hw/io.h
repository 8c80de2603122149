// ARM9 registers that only the handheld half of the platform touches: interrupts, display
// status and the parts of the display engines the start-up resets (GBATEK, DS Interrupts;
// DS Video; DS Memory Control - VRAM).
#pragma once

#include "ds/mmio.h"

namespace ds::hw {

inline constexpr Address REG_DISPSTAT = 0x04000004;  // bit 3: vertical-blank interrupt on
inline constexpr Address REG_VCOUNT = 0x04000006;    // current scanline, 0-262
inline constexpr Address REG_IME = 0x04000208;       // bit 0: interrupts reach the processor
inline constexpr Address REG_IE = 0x04000210;        // enabled interrupt sources
inline constexpr Address REG_IF = 0x04000214;        // pending sources; writing 1 acknowledges

inline constexpr std::uint16_t DISPSTAT_VBLANK_IRQ = 0x0008;
inline constexpr std::uint32_t IRQ_VBLANK = 0x00000001;

inline constexpr unsigned VBLANK_FIRST_LINE = 192;

}  // namespace ds::hw
