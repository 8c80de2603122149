// The simulated screens: pictures, text and PNG files made from what the program left in the
// registers, palettes and video memory, including the set-up mistakes a DS would show.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ds.h"
#include "font.h"
#include "mapstream.h"
#include "screen.h"
#include "sim/console.h"
#include "sim/png_file.h"

namespace {

using sim::Rgb;
using sim::rgbOf;
using sim::ScreenImage;

TEST(Colour, FifteenBitChannelsWidenToEightBits) {
  struct Case {
    std::uint16_t colour;
    Rgb rgb;
  };
  const Case cases[] = {
      {0x0000, {0, 0, 0}},       {0x7FFF, {255, 255, 255}}, {0x1800, {0, 0, 49}},
      {0x7945, {41, 82, 247}},   {0x295A, {214, 82, 82}},   {0x8000, {0, 0, 0}},  // bit 15 is no colour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    EXPECT_EQ(rgbOf(c.colour), c.rgb);
  }
}

// One layer-0 tile on the main engine, shown on the bottom screen: tile 5 has a single pixel of
// colour 3 at (1, 2) and colour 0 elsewhere; the map puts it at row 3, column 4. Each palette
// entry holds its own colour, so the picture tells which entry a pixel came from.
class LayerTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kMap = 0x1000;    // map base 2
  static constexpr std::uint32_t kTiles = 0x4000;  // tile base 1
  static constexpr std::uint16_t kControl = 1 << 2 | 2 << 8;
  static constexpr unsigned kTile = 5;
  static constexpr std::uint8_t k8BitPixel = 0x47;

  static std::uint16_t colourOfEntry(unsigned index) { return static_cast<std::uint16_t>(index * 0x0421 + 0x1234); }

  LayerTest() {
    console.power().powcnt1 = ds::POWER_ALL_2D;
    console.vram().controlA = ds::VRAM_A_MAIN_BG;
    for (unsigned i = 0; i < 256; ++i) console.mainEngine().bgPalette[i] = colourOfEntry(i);
    engine().dispcnt = ds::MODE_0_2D | ds::DISPLAY_BG0_ACTIVE;
    engine().bgcnt[0] = kControl;
  }

  sim::DisplayEngine& engine() { return console.mainEngine(); }
  void poke(std::uint32_t offset, std::uint8_t byte) { console.vram().bankA.at(offset) = byte; }
  void putEntry(std::uint32_t mapBlock, std::uint16_t entry) {
    const std::uint32_t at = mapBlock + (3 * 32 + 4) * 2;
    poke(at, static_cast<std::uint8_t>(entry));
    poke(at + 1, static_cast<std::uint8_t>(entry >> 8));
  }
  void putTile4(std::uint32_t tiles) { poke(tiles + kTile * 32 + 2 * 4 + 0, 0x30); }  // high nibble: x = 1
  void putTile8(std::uint32_t tiles) { poke(tiles + kTile * 64 + 2 * 8 + 1, k8BitPixel); }

  sim::Console console;
};

TEST_F(LayerTest, DrawsTheOnePixelWhereEntryFlipsScrollAndBasesPutIt) {
  struct Case {
    const char* name;
    std::uint16_t entry;
    std::uint16_t control = kControl;  // BG0CNT
    std::uint32_t dispcntBases = 0;    // engine A's DISPCNT bits 24-29
    std::uint16_t hofs = 0, vofs = 0;
    std::uint32_t mapBlock = kMap;  // where the entry is put
    std::uint32_t tiles = kTiles;   // where tile 0 starts
    unsigned x, y;                  // where the pixel lands on the bottom screen
    unsigned paletteEntry;          // what it shows
  };
  const std::uint16_t pal2 = kTile | 2 << 12;
  const Case cases[] = {
      {.name = "4-bit, palette 2", .entry = pal2, .x = 33, .y = 26, .paletteEntry = 35},
      {.name = "palette 3", .entry = kTile | 3 << 12, .x = 33, .y = 26, .paletteEntry = 51},
      {.name = "horizontal flip", .entry = pal2 | 0x400, .x = 38, .y = 26, .paletteEntry = 35},
      {.name = "vertical flip", .entry = pal2 | 0x800, .x = 33, .y = 29, .paletteEntry = 35},
      {.name = "both flips", .entry = pal2 | 0xC00, .x = 38, .y = 29, .paletteEntry = 35},
      // 256 colours: the tile's byte is the palette entry, the map's palette bits do nothing.
      {.name = "8-bit tiles", .entry = pal2, .control = kControl | 0x80, .x = 33, .y = 26, .paletteEntry = k8BitPixel},
      {.name = "scrolled", .entry = pal2, .hofs = 9, .vofs = 17, .x = 24, .y = 9, .paletteEntry = 35},
      {.name = "scrolled past the left edge wraps at 256", .entry = pal2, .hofs = 40, .x = 249, .y = 26,
       .paletteEntry = 35},
      // 512 pixels wide: the right half is the next 2 KiB map block.
      {.name = "512 wide, scrolled to the right half", .entry = pal2, .control = kControl | 1 << 14, .hofs = 256,
       .mapBlock = kMap + 0x800, .x = 33, .y = 26, .paletteEntry = 35},
      // Engine A adds DISPCNT's tile (bits 24-26) and map (27-29) bases in 64 KiB steps.
      {.name = "engine A's 64 KiB bases", .entry = pal2, .dispcntBases = 1u << 24 | 1u << 27,
       .mapBlock = 0x10000 + kMap, .tiles = 0x10000 + kTiles, .x = 33, .y = 26, .paletteEntry = 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.vram().bankA.assign(console.vram().bankA.size(), 0);
    engine().dispcnt = ds::MODE_0_2D | ds::DISPLAY_BG0_ACTIVE | c.dispcntBases;
    engine().bgcnt[0] = c.control;
    engine().hofs[0] = c.hofs;
    engine().vofs[0] = c.vofs;
    putEntry(c.mapBlock, c.entry);
    if (c.control & 0x80) putTile8(c.tiles);
    else putTile4(c.tiles);

    const ScreenImage picture = console.display().bottomScreen();
    EXPECT_EQ(picture.at(c.x, c.y), rgbOf(colourOfEntry(c.paletteEntry)));
    // Colour 0 is transparent whatever the palette: everything else is the backdrop.
    const Rgb backdrop = rgbOf(colourOfEntry(0));
    int others = 0;
    for (const Rgb& pixel : picture.pixels) others += pixel != backdrop;
    EXPECT_EQ(others, 1);
  }
}

// The program's own set-up, with the steps a program might get wrong, then a line of text on
// each engine: "A" and an inverted "A" on the main engine's row 0, "A" on the sub engine's row 2.
struct Steps {
  const char* name;
  std::uint16_t powcnt1AtStart = 0;  // what a loader left
  bool powerOn = true;
  std::uint16_t powerBits = ds::POWER_ALL_2D;
  bool mainOnBottom = true;
  bool mapBankA = true;
  std::function<void()> afterSetUp = [] {};
  bool powerOnLast = false;  // powerOn after the screen set-up instead of before it
};

void runProgram(const Steps& steps) {
  if (steps.powerOn && !steps.powerOnLast) ds::powerOn(steps.powerBits);
  if (steps.mainOnBottom) ds::lcdMainOnBottom();
  if (steps.mapBankA) ds::vramSetBankA(ds::VRAM_A_MAIN_BG);
  ds::vramSetBankC(ds::VRAM_C_SUB_BG);
  screen::Tiles font{gfx_font_data, 96, screen::TEXT4BPP, screen::PACK_1TO4};
  screen::init_tiled_bg(font, 0, 20);
  steps.afterSetUp();
  if (steps.powerOn && steps.powerOnLast) ds::powerOn(steps.powerBits);

  mapstream mainText(reinterpret_cast<std::uint16_t*>(0x0600A000));
  mapstream subText(reinterpret_cast<std::uint16_t*>(0x0620A000));
  mainText << "A" << Pal(1) << "A";
  subText << Move(2, 0) << "A";
}

// What a screen is expected to show.
enum class Shows { MainText, SubText, MainBackdrop, SubBackdrop, Black, White };

const Rgb kMainBackdrop = rgbOf(0x1800);
const Rgb kMainInk = rgbOf(0x7945);
const Rgb kSubBackdrop = rgbOf(0x0006);
const Rgb kSubInk = rgbOf(0x295A);

void expectScreen(const sim::Display& display, sim::Screen screen, Shows shows) {
  const ScreenImage picture = display.image(screen);
  const std::vector<std::string> lines = display.lines(screen);
  ASSERT_EQ(lines.size(), 24u);
  std::vector<std::string> text(24);
  auto everywhere = [&](Rgb colour) {
    for (const Rgb& pixel : picture.pixels) ASSERT_EQ(pixel, colour);
  };
  switch (shows) {
    case Shows::MainText:
      // "A" row 1 is 0x3C: pixel 0 no ink, pixel 2 ink; the inverted "A" swaps the two colours.
      EXPECT_EQ(picture.at(2, 1), kMainInk);
      EXPECT_EQ(picture.at(0, 1), kMainBackdrop);
      EXPECT_EQ(picture.at(8 + 2, 1), kMainBackdrop);
      EXPECT_EQ(picture.at(8 + 0, 1), kMainInk);
      EXPECT_EQ(picture.at(100, 100), kMainBackdrop);
      text[0] = "AA";
      break;
    case Shows::SubText:
      EXPECT_EQ(picture.at(2, 16 + 1), kSubInk);
      EXPECT_EQ(picture.at(0, 16 + 1), kSubBackdrop);
      EXPECT_EQ(picture.at(2, 1), kSubBackdrop);
      EXPECT_EQ(picture.at(100, 100), kSubBackdrop);
      text[2] = "A";
      break;
    case Shows::MainBackdrop: everywhere(kMainBackdrop); break;
    case Shows::SubBackdrop: everywhere(kSubBackdrop); break;
    case Shows::Black: everywhere(sim::kBlack); break;
    case Shows::White: everywhere(sim::kWhite); break;
  }
  EXPECT_EQ(lines, text);
}

TEST(Screens, ShowTheProgramsTextAndItsSetUpMistakes) {
  struct Case {
    Steps steps;
    Shows top, bottom;
    const char* fault = nullptr;  // how the run ends, when a DS would not get through it
  };
  const Case cases[] = {
      {{"the program's set-up"}, Shows::SubText, Shows::MainText},
      // The sub engine is set up first; the main engine's tiles find no memory at 0x06000000.
      {{.name = "bank A never mapped: main tiles go nowhere", .mapBankA = false}, Shows::SubBackdrop,
       Shows::MainBackdrop, "32-bit write at 0x06000020, where nothing answers"},
      {{.name = "main layer 0 not enabled",
        .afterSetUp = [] { ds::videoSetMode(ds::MODE_0_2D); }},
       Shows::SubText, Shows::MainBackdrop},
      {{.name = "main display mode off", .afterSetUp = [] { ds::videoSetMode(ds::DISPLAY_BG0_ACTIVE); }},
       Shows::SubText, Shows::White},
      {{.name = "never powered on", .powerOn = false}, Shows::Black, Shows::Black},
      {{.name = "sub engine left unpowered", .powerBits = ds::POWER_LCD | ds::POWER_2D_A}, Shows::Black,
       Shows::MainText},
      {{.name = "LCDs left off", .powerBits = ds::POWER_2D_A | ds::POWER_2D_B}, Shows::Black, Shows::Black},
      // Unpowered engines took none of the set-up: both come up with their display switched off.
      {{.name = "powered on only after the set-up", .powerOnLast = true}, Shows::White, Shows::White},
      // The loader left the main engine on top; the program must move it.
      {{.name = "main engine left on top", .powcnt1AtStart = ds::POWER_SWAP_LCDS, .mainOnBottom = false},
       Shows::MainText, Shows::SubText},
      {{.name = "main engine moved to the bottom", .powcnt1AtStart = ds::POWER_SWAP_LCDS}, Shows::SubText,
       Shows::MainText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps.name);
    sim::Console console;
    console.power().powcnt1 = c.steps.powcnt1AtStart;
    const sim::RunResult result = console.run([&] { runProgram(c.steps); });
    EXPECT_EQ(result.end, c.fault ? sim::RunEnd::Fault : sim::RunEnd::Returned);
    EXPECT_EQ(result.fault, c.fault ? c.fault : "");
    {
      SCOPED_TRACE("top screen");
      expectScreen(console.display(), sim::Screen::Top, c.top);
    }
    {
      SCOPED_TRACE("bottom screen");
      expectScreen(console.display(), sim::Screen::Bottom, c.bottom);
    }
  }
}

TEST(ScreenText, DecodesTilesAndTrimsTrailingSpaces) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> entries;  // row 5 from column 0
    std::string line;
  };
  const Case cases[] = {
      {"palette bits ignored", {34, 35 | 0x1000, 36 | 0xF000}, "ABC"},
      {"flip bits ignored", {34 | 0x0400, 35 | 0x0800}, "AB"},
      {"trailing spaces and empty cells removed", {34, 1, 0, 1, 0}, "A"},
      {"inner and leading blanks kept", {0, 1, 34, 0, 1, 35}, "  A  B"},
      {"first and last font tiles", {1, 2, 95, 96}, " !~\x7F"},
      {"tiles beyond the font", {97, 0x3FF, 34}, "??A"},
      {"a full row", std::vector<std::uint16_t>(32, 'x' - 31), std::string(32, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    runProgram({"the program's set-up"});
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      ds::Register<std::uint16_t>(0x0600A000 + 2 * (5 * 32 + i)) = c.entries[i];
    }
    std::vector<std::string> expected(24);
    expected[0] = "AA";
    expected[5] = c.line;
    EXPECT_EQ(console.display().lines(sim::Screen::Bottom), expected);
    std::string joined;
    for (const std::string& line : expected) joined += line + '\n';
    EXPECT_EQ(console.display().bottomText(), joined);
  }
}

class PngTest : public ::testing::Test {
 protected:
  PngTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slotcopy-png-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    dir = pattern;
  }
  ~PngTest() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
};

TEST_F(PngTest, WrittenPicturesReadBackPixelForPixel) {
  ScreenImage picture;
  const struct {
    unsigned x, y;
    Rgb colour;
  } marks[] = {{0, 0, {255, 0, 0}}, {255, 0, {0, 255, 0}}, {0, 191, {0, 0, 255}}, {255, 191, {1, 2, 3}}, {17, 33, {214, 82, 82}}};
  for (const auto& m : marks) picture.at(m.x, m.y) = m.colour;
  const std::filesystem::path file = dir / "screen.png";
  sim::writePng(file, picture);

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, file.c_str())) << png.message;
  EXPECT_EQ(png.width, 256u);
  EXPECT_EQ(png.height, 192u);
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) << png.message;
  ASSERT_EQ(bytes.size(), 3u * 256 * 192);
  for (const auto& m : marks) {
    SCOPED_TRACE(testing::Message() << m.x << ", " << m.y);
    const std::size_t at = 3 * (m.y * 256 + m.x);
    EXPECT_EQ((Rgb{bytes[at], bytes[at + 1], bytes[at + 2]}), m.colour);
  }
  EXPECT_EQ((Rgb{bytes[3], bytes[4], bytes[5]}), sim::kBlack);
}

TEST_F(PngTest, AFileThatCannotBeWrittenIsNamedInTheError) {
  const std::filesystem::path file = dir / "missing" / "top.png";
  try {
    sim::writePng(file, ScreenImage{});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
  }
}

}  // namespace
