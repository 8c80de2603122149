// Both display engines back to a blank state, as the program expects to find them.
//
// Facts (GBATEK, DS Video; DS Memory Control - VRAM; DS Power Control): engine A's registers at
// 0x04000000, engine B's at 0x04001000: DISPCNT +0x00, BG0-3CNT +0x08, scroll +0x10, windows
// +0x40, mosaic +0x4C, blending +0x50/+0x52/+0x54, master brightness +0x6C; display capture at
// 0x04000064. Palettes of both engines fill 0x05000000-0x050007FF and are reachable only while
// the engine is powered (POWCNT1). Bank control bytes VRAMCNT_A-G at 0x04000240-0x04000246,
// H and I at 0x04000248-9 (0x04000247 is WRAMCNT and stays as it is); 0x80 maps bank A to
// 0x06800000 and bank C to 0x06840000 for the processor alone. POWCNT1 bit 2 powers the 3D
// rendering engine, bit 3 the geometry engine.
#include "ds/registers.h"
#include "runtime.h"

namespace ds::hw {

namespace {

constexpr Address ENGINE_A_IO = 0x04000000;
constexpr Address ENGINE_B_IO = 0x04001000;
constexpr Address DISPCAPCNT = 0x04000064;
constexpr Address PALETTES = 0x05000000;
constexpr std::size_t PALETTES_BYTES = 0x800;
constexpr Address BANK_A_LCDC = 0x06800000;
constexpr Address BANK_C_LCDC = 0x06840000;
constexpr std::size_t BANK_BYTES = 128 * 1024;
constexpr Address VRAMCNT_FIRST = 0x04000240;
constexpr Address WRAMCNT = 0x04000247;
constexpr Address VRAMCNT_LAST = 0x04000249;
constexpr std::uint8_t VRAM_LCDC = 0x80;
constexpr std::uint16_t POWER_3D_RENDER = 0x0004;
constexpr std::uint16_t POWER_3D_GEOMETRY = 0x0008;

void fillZero(Address start, std::size_t bytes) {
  for (Address a = start; a < start + bytes; a += 4) mmio::write32(a, 0);
}

void resetEngine(Address io) {
  mmio::write32(io + 0x00, 0);                                     // display off
  for (Address r = io + 0x08; r < io + 0x20; r += 4) mmio::write32(r, 0);  // layers, scroll
  for (Address r = io + 0x40; r < io + 0x58; r += 4) mmio::write32(r, 0);  // windows, mosaic, blending
  mmio::write16(io + 0x6C, 0);                                     // master brightness
}

}  // namespace

void resetVideo() {
  resetEngine(ENGINE_A_IO);
  resetEngine(ENGINE_B_IO);
  mmio::write32(DISPCAPCNT, 0);

  const std::uint16_t power = REG_POWCNT1;
  REG_POWCNT1 = static_cast<std::uint16_t>(power | POWER_2D_A | POWER_2D_B);
  fillZero(PALETTES, PALETTES_BYTES);
  // The screens stay as the loader lit them; the 3D engines this program never uses go off, so
  // the halted console draws no power for a loader's 3D menu.
  REG_POWCNT1 = static_cast<std::uint16_t>(power & ~(POWER_3D_RENDER | POWER_3D_GEOMETRY));

  REG_VRAMCNT_A = VRAM_LCDC;
  REG_VRAMCNT_C = VRAM_LCDC;
  fillZero(BANK_A_LCDC, BANK_BYTES);
  fillZero(BANK_C_LCDC, BANK_BYTES);
  for (Address r = VRAMCNT_FIRST; r <= VRAMCNT_LAST; ++r) {
    if (r != WRAMCNT) mmio::write8(r, 0);
  }
}

}  // namespace ds::hw
