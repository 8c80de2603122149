// One-time preparation of both display engines for 32 x 24 characters of text: video memory,
// display mode, a 4-bit text background on layer 0 of each engine, their colours, and a font
// unpacked into tile memory. Afterwards map entry n shows tile n: tile 0 is empty (the backdrop
// shows through) and tile c - 31 is the glyph of character c.
#pragma once

#include <cstdint>

namespace screen {

// Bit depth of the tiles once they are in video memory: 32 or 64 bytes per 8 x 8 tile.
enum TileType : uint8_t { TEXT4BPP = 0, TEXT8BPP = 1 };

// How a tile set is stored in ordinary memory: PACK_1TO4 is 1 bit per pixel, widened to 4.
enum PackType : uint8_t { PACK_NONE = 0, PACK_1TO4 = 1 };

// A tile set in ordinary memory.
struct Tiles {
  const void* addr;
  uint16_t num_tiles;
  TileType ttype;
  PackType ptype;
};

// Maps video bank A to the main engine's backgrounds and bank C to the sub engine's.
void init_banks();

// Both engines: display mode 0 with layer 0 shown, layer 0 a 4-bit 256 x 256 text background
// reading tiles at `tileBase` (16 KiB units) and its map at `mapBase` (2 KiB units), blue colours
// on the main engine and red on the sub engine, and `tileset` unpacked from tile 1 on.
// Only 1-bit tile sets are loaded.
void init_tiled_bg(Tiles& tileset, uint16_t tileBase, uint16_t mapBase);

}  // namespace screen
