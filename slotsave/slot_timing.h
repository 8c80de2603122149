// The GBA slot's access times (EXMEMCNT bits 0-4, GBATEK DS Memory Control), set whole for each
// use rather than OR-ed into whatever was there. Bits 0-1 SRAM: 10, 8, 6, 18 cycles; bits 2-3
// ROM first access: 10, 8, 6, 18; bit 4 ROM second access: 6, 4.
#pragma once

#include <cstdint>

#include "ds/registers.h"

enum class SlotTiming : std::uint16_t {
  // The backup chips at the slowest setting: none is documented to take less.
  // ROM at the GBA's own power-on timing: 4 wait states first (5 of its 16.78 MHz cycles,
  // 298 ns, the DS's 10 cycles) and 2 after (179 ns, the DS's 6). The GBA's BIOS reads every
  // cartridge at these before the game sets its own, so every cartridge answers at them.
  Safe = 0x0003,
  // ROM first access at 6 cycles (179 ns): what a scan of a whole ROM needs to be quick. Games
  // mostly run their ROM at 238 ns, so the scan checks what it reads at this speed against a read
  // at the safe timing, and falls back to that when they differ.
  FastRom = 0x0003 | 0x0008,
  // ROM first access at 8 cycles (238 ns), the 3 wait states games set for their own ROM. Where
  // the ROM ends is found at it: at 6 cycles a slow chip reads as open bus, as past its end.
  GameRom = 0x0003 | 0x0004,
  // An EEPROM: 18-cycle first access and 6-cycle second (GBATEK; at 4 cycles it misreads).
  Eeprom = 0x0003 | 0x000C,
};

inline void setSlotTiming(SlotTiming timing) {
  constexpr std::uint16_t kTimingBits = 0x001F;
  ds::REG_EXMEMCNT = static_cast<std::uint16_t>((ds::REG_EXMEMCNT & ~kTimingBits) | static_cast<std::uint16_t>(timing));
}
