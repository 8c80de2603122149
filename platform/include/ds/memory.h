// Memory regions of the ARM9 address space that the program and the console agree on.
#pragma once

#include "ds/mmio.h"

namespace ds {

// The GBA slot: the cartridge's ROM on a 16-bit bus and its backup memory on an 8-bit bus.
inline constexpr Window<std::uint16_t> GBA_ROM{0x08000000, 32u << 20};
inline constexpr Window<std::uint8_t> GBA_SRAM{0x0A000000, 64u << 10};

// Background palettes, 256 entries of 15-bit colour each.
inline constexpr Address BG_PALETTE = 0x05000000;
inline constexpr Address BG_PALETTE_SUB = 0x05000400;

// Background memory of the two engines, where banks A and C are mapped for them.
inline constexpr Address BG_GFX = 0x06000000;
inline constexpr Address BG_GFX_SUB = 0x06200000;

// Where tile base and map base numbers put things inside an engine's background memory.
inline constexpr Address tileBaseAddress(Address bgMemory, unsigned tileBase) { return bgMemory + tileBase * 0x4000u; }
inline constexpr Address mapBaseAddress(Address bgMemory, unsigned mapBase) { return bgMemory + mapBase * 0x800u; }

}  // namespace ds
