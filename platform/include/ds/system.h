// Power, slot ownership, screen assignment and the end of the program.
#pragma once

#include "ds/registers.h"

namespace ds {

// Switches on the hardware named by POWCNT1 bits (POWER_ALL_2D: both screens, both 2D engines).
inline void powerOn(std::uint16_t bits) { REG_POWCNT1 |= bits; }

enum class CartOwner { Arm9, Arm7 };

// Hands the GBA slot to one processor; the other one then reads zeros from it.
inline void sysSetCartOwner(CartOwner owner) {
  if (owner == CartOwner::Arm9) {
    REG_EXMEMCNT &= static_cast<std::uint16_t>(~EXMEMCNT_GBA_SLOT_ARM7);
  } else {
    REG_EXMEMCNT |= EXMEMCNT_GBA_SLOT_ARM7;
  }
}

// The main engine drives the bottom screen, the sub engine the top one.
inline void lcdMainOnBottom() { REG_POWCNT1 &= static_cast<std::uint16_t>(~POWER_SWAP_LCDS); }

// The end of the program: nothing more happens until the console is switched off.
[[noreturn]] void halt();

}  // namespace ds
