// A text background as an engine's hardware reads it, pixel by pixel, straight from video
// memory: the map entry under a screen pixel and the palette entry that pixel shows.
//
// BGxCNT: tile base bits 2-5 (16 KiB units), 256 colours bit 7, map base bits 8-12 (2 KiB units),
// size bits 14-15 (256x256, 512x256, 256x512, 512x512; each 256x256 quarter is its own 2 KiB
// block of 32 x 32 entries). Engine A adds DISPCNT bits 24-26 (tiles) and 27-29 (map) in 64 KiB
// units. Map entry: tile bits 0-9, horizontal flip 10, vertical flip 11, palette 12-15. A 4-bit
// tile is 32 bytes, 4 per row, the left pixel of each pair in the low nibble; an 8-bit tile is 64
// bytes. Colour 0 is transparent. Memory no bank is mapped to reads as 0. (GBATEK, LCD I/O BG
// Control; LCD VRAM Character Data; LCD VRAM BG Screen Data Format)
#pragma once

#include <cstdint>

#include "display_engine.h"
#include "vram.h"

namespace sim {

class TextLayer {
 public:
  // Layer `layer` of `engine`, whose background memory starts at `bgMemory` (0x06000000 for
  // engine A, 0x06200000 for engine B); `engineA` says whether DISPCNT's base bits apply.
  TextLayer(const DisplayEngine& engine, unsigned layer, std::uint32_t bgMemory, bool engineA, const VramBanks& vram);

  // The map entry behind screen pixel (x, y), scroll applied.
  std::uint16_t entryAt(unsigned x, unsigned y) const;

  // The palette entry screen pixel (x, y) shows, or 0 when the pixel is transparent.
  unsigned paletteIndexAt(unsigned x, unsigned y) const;

 private:
  struct Cell {
    std::uint16_t entry;
    unsigned px, py;  // the pixel inside the 8 x 8 cell, before flipping
  };
  Cell cellAt(unsigned x, unsigned y) const;
  std::uint8_t byteAt(std::uint32_t address) const;

  const VramBanks& vram_;
  std::uint32_t mapBase_;
  std::uint32_t tileBase_;
  bool colours256_;
  unsigned width_, height_;  // in pixels
  unsigned hofs_, vofs_;
};

}  // namespace sim
