// The screen set-up on the simulated console: what reaches the registers, palettes and both
// engines' tile memory, in which order; and the font itself.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "ds.h"
#include "font.h"
#include "screen.h"
#include "sim/console.h"

namespace {

using sim::Width;

constexpr std::size_t kTileBytes = 32;
constexpr unsigned kGlyphs = 96;
using Tile = std::array<std::uint8_t, kTileBytes>;

screen::Tiles fontTiles() { return {gfx_font_data, kGlyphs, screen::TEXT4BPP, screen::PACK_1TO4}; }

// The program's set-up, after its powerOn: an engine without power takes no writes.
void setUpWith(screen::Tiles tiles) {
  sim::Console::current().power().powcnt1 = ds::POWER_ALL_2D;
  screen::init_banks();
  screen::init_tiled_bg(tiles, 0, 20);
}

const std::uint8_t* glyph(unsigned code) { return gfx_font_data + 8 * (code - 32); }

// What a glyph must become in 4-bit tile memory: colour 2 for ink, 1 for none, the left pixel
// of each pair in the low nibble.
Tile tileOf(const std::uint8_t* rows) {
  Tile tile{};
  for (unsigned y = 0; y < 8; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      const unsigned colour = (rows[y] >> x) & 1 ? 2 : 1;
      tile[y * 4 + x / 2] = static_cast<std::uint8_t>(tile[y * 4 + x / 2] | colour << (4 * (x & 1)));
    }
  }
  return tile;
}

Tile tileIn(const std::vector<std::uint8_t>& bank, unsigned tile) {
  Tile bytes;
  std::memcpy(bytes.data(), bank.data() + tile * kTileBytes, kTileBytes);
  return bytes;
}

struct Bank {
  const char* name;
  const std::vector<std::uint8_t>& memory;
};

TEST(ScreenSetUp, TheFontLandsInBothEnginesFromTileOne) {
  sim::Console console;
  setUpWith(fontTiles());
  for (const Bank& bank : {Bank{"main (A)", console.vram().bankA}, Bank{"sub (C)", console.vram().bankC}}) {
    SCOPED_TRACE(bank.name);
    EXPECT_EQ(tileIn(bank.memory, 0), Tile{}) << "tile 0 stays empty";
    Tile space;
    space.fill(0x11);
    EXPECT_EQ(tileIn(bank.memory, 1), space) << "the space is colour 1 throughout";
    std::uint32_t aSecondRow;
    std::memcpy(&aSecondRow, bank.memory.data() + 34 * kTileBytes + 4, 4);
    EXPECT_EQ(aSecondRow, 0x11222211u) << "\"A\" row 0x3C: pixels 1,1,2,2,2,2,1,1 from the low nibble up";
    for (unsigned code = 32; code < 32 + kGlyphs; ++code) {
      SCOPED_TRACE(code);
      EXPECT_EQ(tileIn(bank.memory, code - 31), tileOf(glyph(code)));
    }
    EXPECT_EQ(tileIn(bank.memory, kGlyphs + 1), Tile{}) << "nothing past the font";
  }
}

// Every store of the set-up in program order, the tile stores summed up.
TEST(ScreenSetUp, WritesRegistersAndPalettesInOrderThenSubTilesThenMainTiles) {
  struct Store {
    std::uintptr_t address;
    Width width;
    std::uint32_t value;
    bool operator==(const Store&) const = default;
  };
  const std::vector<Store> expected = {
      {0x04000240, Width::Byte, 0x81},        // bank A: main engine backgrounds
      {0x04000242, Width::Byte, 0x84},        // bank C: sub engine backgrounds
      {0x04000000, Width::Word, 0x00010100},  // display control: mode 0, layer 0 shown
      {0x04001000, Width::Word, 0x00010100},
      {0x04000008, Width::Half, 20 << 8},  // layer 0: map base 20, tile base 0, 16 colours, 256x256
      {0x04000010, Width::Half, 0},        // scroll
      {0x04000012, Width::Half, 0},
      {0x04001008, Width::Half, 20 << 8},
      {0x04001010, Width::Half, 0},
      {0x04001012, Width::Half, 0},
      // Main palette entries 0, 1, 2, 17, 18; entry 16 is left alone.
      {0x05000000, Width::Half, 0x1800},
      {0x05000002, Width::Half, 0x1800},
      {0x05000004, Width::Half, 0x7945},
      {0x05000022, Width::Half, 0x7945},
      {0x05000024, Width::Half, 0x1800},
      // Sub palette entries 0, 1, 2, 16 (written with black), 17, 18.
      {0x05000400, Width::Half, 0x0006},
      {0x05000402, Width::Half, 0x0006},
      {0x05000404, Width::Half, 0x295A},
      {0x05000420, Width::Half, 0x0000},
      {0x05000422, Width::Half, 0x295A},
      {0x05000424, Width::Half, 0x0006},
  };
  sim::Console console;
  console.trace().record(true);
  setUpWith(fontTiles());

  std::vector<Store> stores;
  std::vector<std::uintptr_t> tileWords;
  for (const sim::Access& a : console.trace().accesses()) {
    ASSERT_TRUE(a.write) << sim::describe(a);
    ASSERT_TRUE(a.hit) << sim::describe(a);
    if (a.address >> 24 == 0x06) {
      ASSERT_EQ(a.width, Width::Word) << sim::describe(a);
      tileWords.push_back(a.address);
    } else {
      ASSERT_TRUE(tileWords.empty()) << "after the tiles: " << sim::describe(a);
      stores.push_back({a.address, a.width, a.value});
    }
  }
  ASSERT_EQ(stores.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stores[i].address, expected[i].address);
    EXPECT_EQ(stores[i].width, expected[i].width);
    EXPECT_EQ(stores[i].value, expected[i].value);
  }
  // Each source byte is eight 4-bit pixels: one word.
  ASSERT_EQ(tileWords.size(), 2u * 768);
  for (std::size_t i = 0; i < 768; ++i) {
    ASSERT_EQ(tileWords[i], 0x06200020 + 4 * i) << "sub engine first, from tile 1";
    ASSERT_EQ(tileWords[768 + i], 0x06000020 + 4 * i) << "then the main engine";
  }
}

// The tile set's size in video memory is worked out in 16 bits (tiles x 64, halved for 4-bit
// tiles) and a quarter of it is unpacked: one 32-bit word per source byte, on each engine. Tile
// memory outside those words is never touched, and the rest of the set-up happens regardless.
TEST(ScreenSetUp, UnpacksAQuarterOfTheSixteenBitTileSetSize) {
  struct Case {
    const char* name;
    std::uint16_t tiles;
    screen::TileType ttype;
    screen::PackType ptype;
    unsigned words;  // per engine
  };
  const Case cases[] = {
      {"the font", 96, screen::TEXT4BPP, screen::PACK_1TO4, 768},
      {"8-bit tiles are counted twice as large", 96, screen::TEXT8BPP, screen::PACK_1TO4, 1536},
      {"1024 x 64 wraps to 0", 1024, screen::TEXT4BPP, screen::PACK_1TO4, 0},
      {"1025 x 64 wraps to 64", 1025, screen::TEXT4BPP, screen::PACK_1TO4, 8},
      {"raw tiles load nothing", 96, screen::TEXT4BPP, screen::PACK_NONE, 0},
  };
  static const std::vector<std::uint8_t> source(1536, 0xFF);  // every pixel ink: colour 2
  constexpr std::uint8_t kBefore = 0xEE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    std::memset(console.vram().bankA.data(), kBefore, console.vram().bankA.size());
    std::memset(console.vram().bankC.data(), kBefore, console.vram().bankC.size());
    setUpWith({source.data(), c.tiles, c.ttype, c.ptype});

    for (const Bank& bank : {Bank{"main (A)", console.vram().bankA}, Bank{"sub (C)", console.vram().bankC}}) {
      SCOPED_TRACE(bank.name);
      const std::size_t end = kTileBytes + 4 * c.words;
      for (std::size_t i = 0; i < bank.memory.size(); ++i) {
        const std::uint8_t want = i >= kTileBytes && i < end ? 0x22 : kBefore;
        if (bank.memory[i] != want) {
          ADD_FAILURE() << "byte " << i << " is " << int{bank.memory[i]} << ", not " << int{want};
          break;
        }
      }
    }
    for (const sim::DisplayEngine* engine : {&console.mainEngine(), &console.subEngine()}) {
      EXPECT_EQ(engine->dispcnt, 0x00010100u);
      EXPECT_EQ(engine->bgcnt[0], 20 << 8);
    }
    EXPECT_EQ(console.mainEngine().bgPalette[2], 0x7945);
    EXPECT_EQ(console.subEngine().bgPalette[18], 0x0006);
  }
}

TEST(Font, KeepsTheGivenGlyphsAndAnEmptyTopRow) {
  struct Given {
    unsigned code;
    std::array<std::uint8_t, 8> rows;
  };
  const Given given[] = {
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {'!', {0x00, 0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18}},
      {'0', {0x00, 0x3C, 0x66, 0x76, 0x6E, 0x66, 0x66, 0x3C}},  // slashed
      {'A', {0x00, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66}},
      {'a', {0x00, 0x00, 0x00, 0x3C, 0x60, 0x7C, 0x66, 0x7C}},
      {127, {0x00, 0x10, 0x38, 0x6C, 0xC6, 0x82, 0x82, 0xFE}},  // a house
  };
  static_assert(sizeof gfx_font_data == 768 && gfx_font_data_len == 768);
  for (const Given& g : given) {
    SCOPED_TRACE(g.code);
    EXPECT_EQ(std::memcmp(glyph(g.code), g.rows.data(), 8), 0);
  }

  std::set<std::array<std::uint8_t, 8>> seen;
  for (unsigned code = 32; code < 32 + kGlyphs; ++code) {
    SCOPED_TRACE(code);
    std::array<std::uint8_t, 8> rows;
    std::memcpy(rows.data(), glyph(code), 8);
    EXPECT_EQ(rows[0], 0) << "top row keeps lines apart";
    EXPECT_TRUE(seen.insert(rows).second) << "every character looks different";
  }
}

}  // namespace
