// Boot probe: a small ARM9 program that checks, on the handheld or in an emulator, what the
// platform's start-up promises the program, and shows the outcome on both screens so that a
// screenshot can be compared with boot_probe_screens.py.
//
// Top screen: one solid cell per check in row 0, left to right in the order of `checks` below,
// bright green when it passed and bright red when it failed, on a dark green backdrop when every
// check passed and a dark red one otherwise. Bottom screen: the glyph "A" unpacked by the BIOS
// in every cell whose row + column is even, light blue on dark blue.
//
// Nothing is drawn before all checks have run, so a probe that crashes or hangs leaves both
// screens black.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "ds.h"

using namespace ds;

namespace {

constexpr Address REG_VCOUNT = 0x04000006;
constexpr unsigned VBLANK_FIRST_LINE = 192;
constexpr int MAP_BASE = 20;
constexpr int TILE_BASE = 0;

constexpr std::uint16_t BLUE_DARK = 0x1800;
constexpr std::uint16_t BLUE_LIGHT = 0x7945;
constexpr std::uint16_t GREEN_DARK = 0x0200;
constexpr std::uint16_t GREEN_BRIGHT = 0x03E0;
constexpr std::uint16_t RED_DARK = 0x0010;
constexpr std::uint16_t RED_BRIGHT = 0x001F;

constexpr std::uint8_t GLYPH_A[8] = {0x00, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66};
constexpr std::uint8_t BLANK[8] = {};
// The glyph after unpacking with offset 1 applied to zero bits too: 1 where the bitmap has no
// ink, 2 where it has, leftmost pixel in the lowest nibble.
constexpr std::uint32_t GLYPH_A_TILE[8] = {0x11111111, 0x11222211, 0x12211221, 0x12211221,
                                           0x12222221, 0x12211221, 0x12211221, 0x12211221};
constexpr std::uint32_t BLANK_TILE_ROW = 0x11111111;
constexpr unsigned GLYPH_TILE = 1;
constexpr unsigned SOLID_TILE = 2;

// Initialised, zeroed and constructed data, each checked below.
int loadedValue = 0x5107C0DE;
std::uint32_t zeroed[64];
struct Constructed {
  Constructed() : value(0xC0FFEE) {}
  unsigned value;
};
Constructed constructed;

Address tileAddress(Address bgMemory, unsigned tile) { return tileBaseAddress(bgMemory, TILE_BASE) + 32 * tile; }
Address mapEntryAddress(Address bgMemory, unsigned row, unsigned column) {
  return mapBaseAddress(bgMemory, MAP_BASE) + 2 * (32 * row + column);
}

bool allZero(Address start, std::size_t bytes) {
  for (Address a = start; a < start + bytes; a += 4) {
    if (mmio::read32(a) != 0) return false;
  }
  return true;
}

bool dataLoaded() { return loadedValue == 0x5107C0DE; }

bool bssZeroed() {
  for (std::uint32_t word : zeroed) {
    if (word != 0) return false;
  }
  return true;
}

bool constructorsRan() { return constructed.value == 0xC0FFEE; }

// Palettes and both banks as the start-up leaves them (the banks are mapped by now).
bool videoMemoryZeroed() {
  return allZero(BG_PALETTE, 0x800) && allZero(BG_GFX, 128 * 1024) && allZero(BG_GFX_SUB, 128 * 1024);
}

bool heapWorks() {
  constexpr std::size_t size = 1 << 20;
  auto* block = static_cast<std::uint32_t*>(std::malloc(size));
  if (block == nullptr) return false;
  for (std::size_t i = 0; i < size / 4; ++i) block[i] = static_cast<std::uint32_t>(i * 2654435761u);
  bool intact = true;
  for (std::size_t i = 0; i < size / 4; ++i) intact = intact && block[i] == static_cast<std::uint32_t>(i * 2654435761u);
  std::free(block);
  errno = 0;
  void* tooLarge = std::malloc(8 << 20);  // more than main RAM holds
  const bool refused = tooLarge == nullptr && errno == ENOMEM;
  std::free(tooLarge);
  return intact && refused;
}

bool streamsWork() {
  std::ostringstream out;
  out << "row " << 12 << ' ' << std::string(3, '*');
  return out.str() == "row 12 ***";
}

bool fileCallsFailCleanly() {
  if (fatInitDefault()) return false;
  errno = 0;
  std::FILE* file = std::fopen("save.sav", "wb");
  const bool openRefused = file == nullptr && errno == ENODEV;
  if (file != nullptr) std::fclose(file);
  errno = 0;
  const bool removeRefused = std::remove("save.sav") != 0 && errno != 0;
  errno = 0;
  const bool renameRefused = std::rename("a.sav", "b.sav") != 0 && errno != 0;
  return openRefused && removeRefused && renameRefused;
}

// Each wait must end at the start of a vertical blank, and a wait begun within one must last
// until the next.
bool vblankWaitWorks() {
  for (int i = 0; i < 4; ++i) {
    swiWaitForVBlank();
    if (mmio::read16(REG_VCOUNT) != VBLANK_FIRST_LINE) return false;
    while (mmio::read16(REG_VCOUNT) == VBLANK_FIRST_LINE) {
    }
  }
  return true;
}

void unpackTile(const std::uint8_t (&bitmap)[8], Address destination) {
  const UnpackStruct params{.sourceSize = 8, .sourceWidth = 1, .destWidth = 4, .dataOffset = 0x80000001};
  swiUnpackBits(bitmap, reinterpret_cast<void*>(destination), &params);
}

bool unpacked(Address bgMemory) {
  for (unsigned row = 0; row < 8; ++row) {
    if (mmio::read32(tileAddress(bgMemory, GLYPH_TILE) + 4 * row) != GLYPH_A_TILE[row]) return false;
    if (mmio::read32(tileAddress(bgMemory, SOLID_TILE) + 4 * row) != BLANK_TILE_ROW) return false;
  }
  return true;
}

void setPalette(Address palette, unsigned entry, std::uint16_t colour) { mmio::write16(palette + 2 * entry, colour); }

}  // namespace

int main() {
  powerOn(POWER_ALL_2D);
  lcdMainOnBottom();
  vramSetBankA(VRAM_A_MAIN_BG);
  vramSetBankC(VRAM_C_SUB_BG);
  videoSetMode(MODE_0_2D | DISPLAY_BG0_ACTIVE);
  videoSetModeSub(MODE_0_2D | DISPLAY_BG0_ACTIVE);
  bgInit(0, BgType_Text4bpp, BgSize_T_256x256, MAP_BASE, TILE_BASE);
  bgInitSub(0, BgType_Text4bpp, BgSize_T_256x256, MAP_BASE, TILE_BASE);

  const bool videoWasZeroed = videoMemoryZeroed();
  for (Address bg : {BG_GFX, BG_GFX_SUB}) {
    unpackTile(GLYPH_A, tileAddress(bg, GLYPH_TILE));
    unpackTile(BLANK, tileAddress(bg, SOLID_TILE));
  }
  const bool checks[] = {
      dataLoaded(),    bssZeroed(),           constructorsRan(),  videoWasZeroed,
      heapWorks(),     streamsWork(),         fileCallsFailCleanly(), vblankWaitWorks(),
      unpacked(BG_GFX) && unpacked(BG_GFX_SUB),
  };

  bool allPassed = true;
  for (unsigned i = 0; i < std::size(checks); ++i) {
    allPassed = allPassed && checks[i];
    const unsigned palette = checks[i] ? 1 : 2;
    mmio::write16(mapEntryAddress(BG_GFX_SUB, 0, i), static_cast<std::uint16_t>(palette << 12 | SOLID_TILE));
  }
  setPalette(BG_PALETTE_SUB, 0, allPassed ? GREEN_DARK : RED_DARK);
  setPalette(BG_PALETTE_SUB, 16 + 1, GREEN_BRIGHT);
  setPalette(BG_PALETTE_SUB, 32 + 1, RED_BRIGHT);

  setPalette(BG_PALETTE, 0, BLUE_DARK);
  setPalette(BG_PALETTE, 1, BLUE_DARK);
  setPalette(BG_PALETTE, 2, BLUE_LIGHT);
  for (unsigned row = 0; row < 24; ++row) {
    for (unsigned column = 0; column < 32; ++column) {
      if ((row + column) % 2 == 0) mmio::write16(mapEntryAddress(BG_GFX, row, column), GLYPH_TILE);
    }
  }
  halt();
}
