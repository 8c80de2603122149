/*
 * Decodes a layer's control, base and scroll registers once. cellAt turns a screen pixel into a
 * map entry and the pixel within its cell. paletteIndexAt then uses the entry's tile, flips and
 * palette to fetch the tile byte. Every read goes through the VRAM banks.
 */
#include "text_layer.h"

namespace sim {

namespace {
constexpr std::uint32_t kMapBlockBytes = 0x800;
constexpr std::uint32_t kTileBlockBytes = 0x4000;
constexpr std::uint32_t kEngineABaseStep = 0x10000;
constexpr unsigned kScrollMask = 0x1FF;
}  // namespace

TextLayer::TextLayer(const DisplayEngine& engine, unsigned layer, std::uint32_t bgMemory, bool engineA,
                     const VramBanks& vram)
    : vram_(vram) {
  const std::uint16_t control = engine.bgcnt[layer];
  mapBase_ = bgMemory + ((control >> 8) & 0x1F) * kMapBlockBytes;
  tileBase_ = bgMemory + ((control >> 2) & 0xF) * kTileBlockBytes;
  if (engineA) {
    mapBase_ += ((engine.dispcnt >> 27) & 0x7) * kEngineABaseStep;
    tileBase_ += ((engine.dispcnt >> 24) & 0x7) * kEngineABaseStep;
  }
  colours256_ = control & 0x80;
  const unsigned size = control >> 14;
  width_ = (size & 1) ? 512 : 256;
  height_ = (size & 2) ? 512 : 256;
  // Scroll offsets keep nine bits, 0-511.
  hofs_ = engine.hofs[layer] & kScrollMask;
  vofs_ = engine.vofs[layer] & kScrollMask;
}

std::uint8_t TextLayer::byteAt(std::uint32_t address) const {
  const std::uint8_t* memory = vram_.locate(address, 1);
  return memory ? *memory : 0;
}

TextLayer::Cell TextLayer::cellAt(unsigned x, unsigned y) const {
  // Sizes are powers of two, so the mask wraps: x 250 with hofs 10 on a 256-wide map gives 4.
  const unsigned bgX = (x + hofs_) & (width_ - 1);
  const unsigned bgY = (y + vofs_) & (height_ - 1);
  // On a 512x512 map, bgX 300 and bgY 260 fall in quarter 1 + 1 * 2 = 3.
  const unsigned block = bgX / 256 + (bgY / 256) * (width_ / 256);
  // A row of 32 two-byte entries takes 64 bytes.
  const std::uint32_t at = mapBase_ + block * kMapBlockBytes + ((bgY % 256) / 8) * 64 + ((bgX % 256) / 8) * 2;
  const auto entry = static_cast<std::uint16_t>(byteAt(at) | byteAt(at + 1) << 8);
  return {entry, bgX & 7, bgY & 7};
}

std::uint16_t TextLayer::entryAt(unsigned x, unsigned y) const { return cellAt(x, y).entry; }

unsigned TextLayer::paletteIndexAt(unsigned x, unsigned y) const {
  const Cell cell = cellAt(x, y);
  const unsigned tile = cell.entry & 0x3FF;
  const unsigned px = (cell.entry & 0x0400) ? 7 - cell.px : cell.px;
  const unsigned py = (cell.entry & 0x0800) ? 7 - cell.py : cell.py;
  // 256-colour tiles ignore the entry's palette bits.
  if (colours256_) return byteAt(tileBase_ + tile * 64 + py * 8 + px);

  const std::uint8_t pair = byteAt(tileBase_ + tile * 32 + py * 4 + px / 2);
  const unsigned colour = (px & 1) ? pair >> 4 : pair & 0xF;
  // Palette 3, colour 5 gives entry 53.
  return colour == 0 ? 0 : (cell.entry >> 12) * 16 + colour;
}

}  // namespace sim
