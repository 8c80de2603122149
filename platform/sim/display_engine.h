// One 2D display engine's registers and background palette.
//
// Engine A's registers sit at 0x04000000 and its background palette at 0x05000000; engine B's at
// 0x04001000 and 0x05000400. DISPCNT (32-bit): bits 0-2 background mode, bits 8-11 layers 0-3
// on, bits 16-17 display mode (0 off, 1 graphics). BGxCNT (16-bit, x = 0-3, from +0x08): bits 0-1
// priority, 2-5 tile base (16 KiB units), 7 256 colours, 8-12 map base (2 KiB units), 14-15 size.
// BGxHOFS/BGxVOFS (from +0x10, write-only on the DS, readable here for inspection). The palette
// is 256 entries of 15-bit colour; entry 0 is the backdrop. (GBATEK, DS Video; LCD I/O BG Control)
#pragma once

#include <array>
#include <cstdint>

namespace sim {

class DisplayEngine {
 public:
  DisplayEngine(std::uint32_t ioBase, std::uint32_t paletteBase) : ioBase_(ioBase), paletteBase_(paletteBase) {}

  bool ioRead(std::uint32_t address, std::uint8_t& byte) const;
  bool ioWrite(std::uint32_t address, std::uint8_t byte);

  // Background palette memory: `address` anywhere in the ARM9 space; false when not this one's.
  bool ownsPalette(std::uint32_t address) const { return address - paletteBase_ < 2 * bgPalette.size(); }
  std::uint16_t readPalette(std::uint32_t address) const { return bgPalette[(address - paletteBase_) / 2]; }
  void writePalette(std::uint32_t address, std::uint16_t colour) { bgPalette[(address - paletteBase_) / 2] = colour; }

  unsigned backgroundMode() const { return dispcnt & 0x7; }
  unsigned displayMode() const { return (dispcnt >> 16) & 0x3; }
  bool layerEnabled(unsigned layer) const { return dispcnt & (0x100u << layer); }

  std::uint32_t dispcnt = 0;
  std::array<std::uint16_t, 4> bgcnt{};
  std::array<std::uint16_t, 4> hofs{};
  std::array<std::uint16_t, 4> vofs{};
  std::array<std::uint16_t, 256> bgPalette{};

 private:
  template <typename Engine>
  static auto* halfRegister(Engine& engine, std::uint32_t offset);

  std::uint32_t ioBase_;
  std::uint32_t paletteBase_;
};

}  // namespace sim
