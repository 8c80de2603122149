// The ARM9 I/O registers the program uses, by their DS addresses.
#pragma once

#include "ds/mmio.h"

namespace ds {

inline constexpr Register<std::uint32_t> REG_DISPCNT{0x04000000};      // main engine display control
inline constexpr Register<std::uint16_t> REG_BG0CNT{0x04000008};       // main engine layer 0 control
inline constexpr Register<std::uint16_t> REG_KEYINPUT{0x04000130};     // keys, 0 = pressed
inline constexpr Register<std::uint16_t> REG_EXMEMCNT{0x04000204};     // external memory control
inline constexpr Register<std::uint8_t> REG_VRAMCNT_A{0x04000240};     // video bank A control
inline constexpr Register<std::uint8_t> REG_VRAMCNT_C{0x04000242};     // video bank C control
inline constexpr Register<std::uint16_t> REG_POWCNT1{0x04000304};      // power control
inline constexpr Register<std::uint32_t> REG_DISPCNT_SUB{0x04001000};  // sub engine display control
inline constexpr Register<std::uint16_t> REG_BG0CNT_SUB{0x04001008};   // sub engine layer 0 control

// EXMEMCNT
inline constexpr std::uint16_t EXMEMCNT_SRAM_TIME_MASK = 0x0003;  // 10, 8, 6, 18 cycles
inline constexpr std::uint16_t EXMEMCNT_ROM_TIME_MASK = 0x000C;   // 10, 8, 6, 18 cycles
inline constexpr std::uint16_t EXMEMCNT_ROM_SECOND_4 = 0x0010;    // set: ROM second access 4 cycles, not 6
inline constexpr std::uint16_t EXMEMCNT_GBA_SLOT_ARM7 = 0x0080;   // clear: the ARM9 owns the slot

// POWCNT1
inline constexpr std::uint16_t POWER_LCD = 0x0001;
inline constexpr std::uint16_t POWER_2D_A = 0x0002;
inline constexpr std::uint16_t POWER_2D_B = 0x0200;
inline constexpr std::uint16_t POWER_SWAP_LCDS = 0x8000;  // set: main engine on the top screen
inline constexpr std::uint16_t POWER_ALL_2D = POWER_LCD | POWER_2D_A | POWER_2D_B;

}  // namespace ds
