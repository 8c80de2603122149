#include "screen.h"

#include "ds.h"

namespace screen {

namespace {

struct PaletteEntry {
  ds::Address palette;
  uint16_t index;
  uint16_t colour;  // 15-bit: red in bits 0-4, green 5-9, blue 10-14
};

constexpr uint16_t kDarkBlue = 0x1800;   // (0, 0, 6)
constexpr uint16_t kLightBlue = 0x7945;  // (5, 10, 30)
constexpr uint16_t kDarkRed = 0x0006;    // (6, 0, 0)
constexpr uint16_t kLightRed = 0x295A;   // (26, 10, 10)

// Entry 0 is the backdrop. A glyph's pixels use colour 1 (no ink) and 2 (ink); palette 1 swaps
// them, so text drawn with it shows inverted. The sub engine's palette 1 colour 0 is written
// too, though it is transparent and the platform leaves it black anyway.
constexpr PaletteEntry kColours[] = {
    {ds::BG_PALETTE, 0, kDarkBlue},      {ds::BG_PALETTE, 1, kDarkBlue},      {ds::BG_PALETTE, 2, kLightBlue},
    {ds::BG_PALETTE, 17, kLightBlue},    {ds::BG_PALETTE, 18, kDarkBlue},     {ds::BG_PALETTE_SUB, 0, kDarkRed},
    {ds::BG_PALETTE_SUB, 1, kDarkRed},   {ds::BG_PALETTE_SUB, 2, kLightRed},  {ds::BG_PALETTE_SUB, 16, 0x0000},
    {ds::BG_PALETTE_SUB, 17, kLightRed}, {ds::BG_PALETTE_SUB, 18, kDarkRed},
};

constexpr uint32_t kTileBytes4bpp = 32;

void* tilesFrom(ds::Address bgMemory, uint16_t tileBase, uint32_t skipBytes) {
  return reinterpret_cast<void*>(ds::tileBaseAddress(bgMemory, tileBase) + skipBytes);
}

}  // namespace

void init_banks() {
  ds::vramSetBankA(ds::VRAM_A_MAIN_BG);
  ds::vramSetBankC(ds::VRAM_C_SUB_BG);
}

void init_tiled_bg(Tiles& tileset, uint16_t tileBase, uint16_t mapBase) {
  ds::videoSetMode(ds::MODE_0_2D | ds::DISPLAY_BG0_ACTIVE);
  ds::videoSetModeSub(ds::MODE_0_2D | ds::DISPLAY_BG0_ACTIVE);

  ds::bgInit(0, ds::BgType_Text4bpp, ds::BgSize_T_256x256, mapBase, tileBase);
  ds::bgInitSub(0, ds::BgType_Text4bpp, ds::BgSize_T_256x256, mapBase, tileBase);

  for (const PaletteEntry& entry : kColours) {
    ds::Register<uint16_t>(entry.palette + 2u * entry.index) = entry.colour;
  }

  // The size the tiles take in video memory; like the rest of the set-up it stays in 16 bits.
  uint16_t tileset_sz = static_cast<uint16_t>(tileset.num_tiles * 64);
  if (tileset.ttype == TEXT4BPP) tileset_sz = static_cast<uint16_t>(tileset_sz / 2);

  if (tileset.ptype == PACK_1TO4) {
    // Every source bit becomes a 4-bit pixel: 0 -> colour 1, 1 -> colour 2 (offset 1, added to
    // zero bits too). Tile 0 stays empty so that cleared map cells show the backdrop.
    const ds::UnpackStruct params{static_cast<uint16_t>(tileset_sz / 4), 1, 4, ds::UNPACK_OFFSET_ZERO | 1};
    ds::swiUnpackBits(tileset.addr, tilesFrom(ds::BG_GFX_SUB, tileBase, kTileBytes4bpp), &params);
    ds::swiUnpackBits(tileset.addr, tilesFrom(ds::BG_GFX, tileBase, kTileBytes4bpp), &params);
  }
}

}  // namespace screen
