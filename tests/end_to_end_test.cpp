// The whole program on the simulated console, from power-on to its halt, as the runner runs it:
// one run per menu entry and one without storage, checked on the screens (text and colours),
// on the card, and in console time.
#include <gtest/gtest.h>

#include <set>

#include "demo.h"
#include "scratch_dir.h"
#include "session.h"
#include "sim/display.h"

namespace {

namespace fs = std::filesystem;

constexpr sim::Rgb kTopBackdrop = sim::rgbOf(0x0006);     // dark red
constexpr sim::Rgb kTopInk = sim::rgbOf(0x295A);          // light red
constexpr sim::Rgb kBottomBackdrop = sim::rgbOf(0x1800);  // dark blue
constexpr sim::Rgb kBottomInk = sim::rgbOf(0x7945);       // light blue

// The colours inside one 8 x 8 text cell of a screen.
std::set<std::tuple<int, int, int>> coloursOfCell(const sim::ScreenImage& image, int row, int column) {
  std::set<std::tuple<int, int, int>> colours;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const sim::Rgb c = image.at(column * 8 + x, row * 8 + y);
      colours.insert({c.r, c.g, c.b});
    }
  }
  return colours;
}

std::set<std::tuple<int, int, int>> colours(std::initializer_list<sim::Rgb> list) {
  std::set<std::tuple<int, int, int>> set;
  for (const sim::Rgb& c : list) set.insert({c.r, c.g, c.b});
  return set;
}

std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 8));
  return data;
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> repeat(const std::vector<std::uint8_t>& a, int times) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), a.begin(), a.end());
  return out;
}

TEST(EndToEnd, EachMenuEntryCopiesItsKindOfMemory) {
  struct Case {
    const char* name;
    const char* backupKind;
    std::size_t backupBytes;
    const char* keys;
    int highlightedRow;  // on the bottom screen, after the pick
    std::size_t savedBytes;
    double minSeconds, maxSeconds;  // console time of the whole run
  };
  const Case cases[] = {
      // The SRAM window is 64 KiB and a 32 KiB chip shows in it twice.
      {"32Kbyte SRAM/FRAM", "sram", 32 * 1024, "a", 1, 64 * 1024, 0.0, 1.0},
      {"64Kbyte Flash", "flash64k", 64 * 1024, "down a", 2, 64 * 1024, 0.0, 1.0},
      {"128Kbyte Flash", "flash128k", 128 * 1024, "down down a", 3, 128 * 1024, 0.0, 1.0},
      // The other flash chips cartridges carry: the program's own start-up must get them right.
      {"64Kbyte Flash", "flash64k-atmel", 64 * 1024, "down a", 2, 64 * 1024, 0.0, 1.0},
      {"64Kbyte Flash", "flash64k-macronix", 64 * 1024, "down a", 2, 64 * 1024, 0.0, 1.0},
      {"128Kbyte Flash", "flash128k-macronix", 128 * 1024, "down down a", 3, 128 * 1024, 0.0, 1.0},
      // 16 Mi reads of the ROM window at 18 cycles each: about 9 s on a DS.
      {"Custom ROM", "none", 0, "down down down a", 4, 32u << 20, 9.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + c.backupKind);
    ScratchDir dir;
    fs::create_directory("card");
    const std::vector<std::uint8_t> rom = pattern(1 << 20, 7);
    writeBytes("game.gba", rom);
    const std::vector<std::uint8_t> backup = pattern(c.backupBytes, 3);
    runner::Options options;
    options.rom = dir.path() / "game.gba";
    options.backup = c.backupBytes ? std::string(c.backupKind) + ":" + (dir.path() / "game.sav").string() : "none";
    if (c.backupBytes) writeBytes("game.sav", backup);
    options.storage = dir.path() / "card";
    options.keys = c.keys;

    runner::Session session(options);
    const sim::RunResult result = session.run();
    EXPECT_EQ(runner::exitStatusOf(result), runner::kHalted) << "main never returns; the runner still gets control";
    EXPECT_GE(sim::Clock::toSeconds(result.cycles), c.minSeconds);
    EXPECT_LE(sim::Clock::toSeconds(result.cycles), c.maxSeconds);

    const sim::Display& display = session.console().display();
    const std::vector<std::string> top = display.lines(sim::Screen::Top);
    EXPECT_EQ(top[0], "");
    EXPECT_EQ(top[1], "Writing to file: save.sav");
    EXPECT_EQ(top[4], "Press A to start dumping.");
    EXPECT_EQ(top[5], "Dumping...");
    EXPECT_EQ(top[6], "Done.");
    const std::vector<std::string> bottom = display.lines(sim::Screen::Bottom);
    EXPECT_EQ(bottom[0], "Pick a save type:");
    EXPECT_EQ(bottom[c.highlightedRow], c.name);

    const sim::ScreenImage topImage = display.topScreen();
    const sim::ScreenImage bottomImage = display.bottomScreen();
    EXPECT_EQ(coloursOfCell(topImage, 12, 20), colours({kTopBackdrop}));
    EXPECT_EQ(coloursOfCell(topImage, 1, 0), colours({kTopBackdrop, kTopInk})) << "'W' in ink";
    EXPECT_EQ(coloursOfCell(bottomImage, 12, 20), colours({kBottomBackdrop}));
    EXPECT_EQ(coloursOfCell(bottomImage, 0, 0), colours({kBottomBackdrop, kBottomInk})) << "'P' in ink";
    // The highlighted entry is drawn inverted: ink-coloured cells with backdrop-coloured glyphs.
    EXPECT_EQ(coloursOfCell(bottomImage, c.highlightedRow, 0), colours({kBottomInk, kBottomBackdrop}));
    EXPECT_EQ(bottomImage.at(0, c.highlightedRow * 8), kBottomInk) << "the glyph's empty top row is ink-coloured";
    EXPECT_EQ(bottomImage.at(0, (c.highlightedRow == 1 ? 2 : 1) * 8), kBottomBackdrop);

    std::vector<std::uint8_t> expected;
    if (std::string(c.backupKind) == "sram") expected = repeat(backup, 2);
    else if (c.backupBytes) expected = backup;
    else {
      // The ROM, then the open bus: each 16-bit unit past the end reads its own address / 2.
      expected = rom;
      for (std::uint32_t offset = static_cast<std::uint32_t>(rom.size()); offset < (32u << 20); offset += 2) {
        expected.push_back(static_cast<std::uint8_t>(offset / 2));
        expected.push_back(static_cast<std::uint8_t>(offset / 2 >> 8));
      }
    }
    const std::vector<std::uint8_t> saved = readBytes(dir.path() / "card" / "save.sav");
    EXPECT_EQ(saved.size(), c.savedBytes);
    EXPECT_TRUE(saved == expected) << "save.sav differs from the cartridge's memory";
    ASSERT_EQ(session.storedFiles().size(), 1u);
    EXPECT_EQ(session.storedFiles()[0].path, "fat:/save.sav");
  }
}

TEST(EndToEnd, WithoutStorageTheTopScreenSaysSoAndNoMenuIsShown) {
  runner::Options options;
  options.noCart = true;
  options.keys = "down a";
  runner::Session session(options);
  const sim::RunResult result = session.run();
  EXPECT_EQ(runner::exitStatusOf(result), runner::kHalted);

  const sim::Display& display = session.console().display();
  const std::vector<std::string> top = display.lines(sim::Screen::Top);
  EXPECT_EQ(top[0], "Unable to init FAT.");
  EXPECT_EQ(top[1], "Are you running in an emulator?");
  for (std::size_t row = 2; row < top.size(); ++row) EXPECT_EQ(top[row], "") << "row " << row;
  for (const std::string& line : display.lines(sim::Screen::Bottom)) EXPECT_EQ(line, "");

  EXPECT_EQ(coloursOfCell(display.topScreen(), 0, 0), colours({kTopBackdrop, kTopInk}));
  const sim::ScreenImage bottom = display.bottomScreen();
  for (const sim::Rgb& pixel : bottom.pixels) ASSERT_EQ(pixel, kBottomBackdrop) << "plain blue";
  EXPECT_LT(sim::Clock::toSeconds(result.cycles), 0.1) << "it halts at once, without waiting for keys";
}

TEST(EndToEnd, WithNoKeysTheMenuWaitsUntilTheLimit) {
  ScratchDir dir;
  runner::Options options;
  options.noCart = true;
  options.storage = dir.path();
  options.maxSeconds = 2;
  runner::Session session(options);
  const sim::RunResult result = session.run();
  EXPECT_EQ(runner::exitStatusOf(result), runner::kTimeLimit);
  EXPECT_EQ(result.cycles, sim::Clock::fromSeconds(2));
  EXPECT_EQ(session.console().display().lines(sim::Screen::Bottom)[1], "32Kbyte SRAM/FRAM");
  EXPECT_TRUE(session.storedFiles().empty());
}

TEST(EndToEnd, TheDemoPassesItsOwnCheck) {
  ScratchDir dir;
  std::ostringstream out, err;
  EXPECT_EQ(runner::runDemo(dir.path(), out, err), runner::kHalted) << out.str() << err.str();
  EXPECT_NE(out.str().find("Check passed"), std::string::npos) << out.str();
}

}  // namespace
