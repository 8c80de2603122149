// The whole program on the simulated console, from power-on to its halt, as the runner runs it:
// one run per menu entry and one without storage, checked on the screens (text and colours),
// on the card, and in console time.
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "demo.h"
#include "fat/timestamps.h"
#include "fat_tools.h"
#include "scratch_dir.h"
#include "session.h"
#include "sim/display.h"

namespace {

namespace fs = std::filesystem;

// The four colours every screen check compares against. Cells are compared as sets of colours, so
// only which colours appear in a cell matters, not how many pixels carry each one.
constexpr sim::Rgb kTopBackdrop = sim::rgbOf(0x0006);     // dark red
constexpr sim::Rgb kTopInk = sim::rgbOf(0x295A);          // light red
constexpr sim::Rgb kBottomBackdrop = sim::rgbOf(0x1800);  // dark blue
constexpr sim::Rgb kBottomInk = sim::rgbOf(0x7945);       // light blue

// The colours inside one 8 x 8 text cell of a screen.
std::set<std::tuple<int, int, int>> coloursOfCell(const sim::ScreenImage& image, int row, int column) {
  // A set drops repeats and order, so a cell of plain backdrop yields one entry and a cell with
  // any glyph pixels yields two. For example, cell (row 1, column 0) covers pixels x 0..7 and y
  // 8..15.
  std::set<std::tuple<int, int, int>> colours;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const sim::Rgb c = image.at(column * 8 + x, row * 8 + y);
      colours.insert({c.r, c.g, c.b});
    }
  }
  return colours;
}

// Builds a set of the same form from a list of colours, so EXPECT_EQ can compare it directly with
// coloursOfCell's result. Duplicate colours collapse into one entry.
std::set<std::tuple<int, int, int>> colours(std::initializer_list<sim::Rgb> list) {
  std::set<std::tuple<int, int, int>> set;
  for (const sim::Rgb& c : list) set.insert({c.r, c.g, c.b});
  return set;
}

std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> data(bytes);
  // Deterministic bytes that differ by seed, so a test can rebuild the expected contents by
  // calling pattern again with the same arguments. For i = 256 and seed 7: (33536 + 7) ^ 1 =
  // 33542, whose low byte is 6.
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 8));
  return data;
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary, so the file is closed and flushed at the end of this statement,
  // before any session opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Concatenates the given number of copies; a count of 0 or less yields an empty vector.
std::vector<std::uint8_t> repeat(const std::vector<std::uint8_t>& a, int times) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), a.begin(), a.end());
  return out;
}

// fsck.fat's complaints about the card a session ran on; empty when it is clean.
std::string cardDamage(const runner::Session& session) {
  // With -n, fsck.fat only reads the image. Status 0 counts as clean; any other status returns the
  // tool's output, so a failing EXPECT_EQ prints the complaints.
  const fattest::ToolResult r = fattest::runTool({"fsck.fat", "-n", session.imageOf("fat").string()});
  return r.status == 0 ? std::string() : r.output;
}

TEST(EndToEnd, EachMenuEntryCopiesItsKindOfMemory) {
  // Each row gives the menu entry's text, the backup kind handed to the runner, the backup size (0
  // means no backup file), the keys to press, the row the pick is shown on, the size save.sav must
  // have, and inclusive bounds on console time.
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
  // Each case gets its own ScratchDir, so the card and files of one case never carry into the
  // next. Relative names such as "game.gba" and dir.path() / "game.gba" refer to the same file
  // below.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + c.backupKind);
    ScratchDir dir;
    fs::create_directory("card");
    // A 1 MiB ROM, far shorter than the 32 MiB ROM window, so the Custom ROM case also reads past
    // the ROM's end.
    const std::vector<std::uint8_t> rom = pattern(1 << 20, 7);
    writeBytes("game.gba", rom);
    const std::vector<std::uint8_t> backup = pattern(c.backupBytes, 3);
    runner::Options options;
    options.rom = dir.path() / "game.gba";
    // With a backup file the option takes the form "kind:path" and the file is written; with none
    // it is "none" and nothing is written.
    options.backup = c.backupBytes ? std::string(c.backupKind) + ":" + (dir.path() / "game.sav").string() : "none";
    if (c.backupBytes) writeBytes("game.sav", backup);
    options.storage = dir.path() / "card";
    options.keys = c.keys;

    // The order matters: run() executes the program, and writeOutputs() brings the card's files
    // back into the storage directory, so reads of card/save.sav must come after it.
    runner::Session session(options);
    const sim::RunResult result = session.run();
    session.writeOutputs();
    // Checks the session's card image with an outside tool, independently of damagedCards, which
    // is the session's own verdict.
    EXPECT_EQ(cardDamage(session), "");
    EXPECT_TRUE(session.damagedCards().empty());
    EXPECT_EQ(runner::exitStatusOf(result), runner::kHalted) << "main never returns; the runner still gets control";
    // Both bounds are inclusive. The backup cases must finish within 1 s, while Custom ROM must
    // take at least 9 s.
    EXPECT_GE(sim::Clock::toSeconds(result.cycles), c.minSeconds);
    EXPECT_LE(sim::Clock::toSeconds(result.cycles), c.maxSeconds);

    const sim::Display& display = session.console().display();
    // Rows 2 and 3 are left unchecked. Rows 5 and 6 only appear after A has started the dump.
    const std::vector<std::string> top = display.lines(sim::Screen::Top);
    EXPECT_EQ(top[0], "");
    EXPECT_EQ(top[1], "Writing to file: save.sav");
    EXPECT_EQ(top[4], "Press A to start dumping.");
    EXPECT_EQ(top[5], "Dumping...");
    EXPECT_EQ(top[6], "Done.");
    const std::vector<std::string> bottom = display.lines(sim::Screen::Bottom);
    EXPECT_EQ(bottom[0], "Pick a save type:");
    // The menu heading is row 0, so the first entry is row 1 and each "down" moves the pick one
    // row lower: three downs put it on row 4.
    EXPECT_EQ(bottom[c.highlightedRow], c.name);
    // One flag per text row with only the pick set, so any other highlighted row, on either
    // screen, fails the comparison.
    std::vector<bool> marked(sim::Display::kTextRows, false);
    marked[c.highlightedRow] = true;
    EXPECT_EQ(display.highlighted(sim::Screen::Bottom), marked) << "the pick, as the text report marks it";
    EXPECT_EQ(display.highlighted(sim::Screen::Top), std::vector<bool>(sim::Display::kTextRows, false));

    const sim::ScreenImage topImage = display.topScreen();
    const sim::ScreenImage bottomImage = display.bottomScreen();
    // Cell (12, 20) must hold no text on either screen, so only the backdrop colour may appear in
    // it.
    EXPECT_EQ(coloursOfCell(topImage, 12, 20), colours({kTopBackdrop}));
    EXPECT_EQ(coloursOfCell(topImage, 1, 0), colours({kTopBackdrop, kTopInk})) << "'W' in ink";
    EXPECT_EQ(coloursOfCell(bottomImage, 12, 20), colours({kBottomBackdrop}));
    EXPECT_EQ(coloursOfCell(bottomImage, 0, 0), colours({kBottomBackdrop, kBottomInk})) << "'P' in ink";
    // The highlighted entry is drawn inverted: ink-coloured cells with backdrop-coloured glyphs.
    EXPECT_EQ(coloursOfCell(bottomImage, c.highlightedRow, 0), colours({kBottomInk, kBottomBackdrop}));
    EXPECT_EQ(bottomImage.at(0, c.highlightedRow * 8), kBottomInk) << "the glyph's empty top row is ink-coloured";
    // A row that is not highlighted: row 2 when the pick is row 1, otherwise row 1. Its top-left
    // pixel must be backdrop, which shows the inversion stops at the picked row.
    EXPECT_EQ(bottomImage.at(0, (c.highlightedRow == 1 ? 2 : 1) * 8), kBottomBackdrop);

    std::vector<std::uint8_t> expected;
    // The 32 KiB SRAM fills the 64 KiB window twice, a flash dump equals the chip's contents, and
    // the ROM case is built below.
    if (std::string(c.backupKind) == "sram") expected = repeat(backup, 2);
    else if (c.backupBytes) expected = backup;
    else {
      // The ROM, then the open bus: each 16-bit unit past the end reads its own address / 2.
      expected = rom;
      // Two bytes, low byte first, per 16-bit unit up to 32 MiB. Starting at offset 0x100000:
      // offset / 2 = 0x80000 gives bytes 0x00 0x00, and 0x100002 gives 0x01 0x00.
      for (std::uint32_t offset = static_cast<std::uint32_t>(rom.size()); offset < (32u << 20); offset += 2) {
        expected.push_back(static_cast<std::uint8_t>(offset / 2));
        expected.push_back(static_cast<std::uint8_t>(offset / 2 >> 8));
      }
    }
    const std::vector<std::uint8_t> saved = readBytes(dir.path() / "card" / "save.sav");
    // The size is checked on its own line because the content check prints only a message, not the
    // lengths.
    EXPECT_EQ(saved.size(), c.savedBytes);
    EXPECT_TRUE(saved == expected) << "save.sav differs from the cartridge's memory";
    // ASSERT ends this case before [0] is read when no file, or more than one, was stored.
    ASSERT_EQ(session.storedFiles().size(), 1u);
    EXPECT_EQ(session.storedFiles()[0].path, "fat:/save.sav");
    EXPECT_EQ(session.storedFiles()[0].copiedTo, dir.path() / "card" / "save.sav");
    // The progress line a terminal sees last: a whole ROM dump ends at 100%.
    const std::string progress = runner::progressLine(session.console());
    // Only the 32 MiB ROM dump reports MiB with a percentage. Backup dumps report KiB: 65536 bytes
    // gives "64 KiB read" and 131072 gives "128 KiB read".
    if (c.savedBytes == 32u << 20) {
      EXPECT_NE(progress.find("32.00 of 32 MiB read from the cartridge (100%)"), std::string::npos) << progress;
    } else {
      EXPECT_NE(progress.find(std::to_string(c.savedBytes / 1024) + " KiB read"), std::string::npos) << progress;
    }
  }
}

TEST(EndToEnd, WithoutStorageTheTopScreenSaysSoAndNoMenuIsShown) {
  // No storage option is given, so the program cannot set up FAT. The keys are still supplied, to
  // show they are never waited for.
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
  // Every row after the two message lines must be empty.
  for (std::size_t row = 2; row < top.size(); ++row) EXPECT_EQ(top[row], "") << "row " << row;
  for (const std::string& line : display.lines(sim::Screen::Bottom)) EXPECT_EQ(line, "");

  EXPECT_EQ(coloursOfCell(display.topScreen(), 0, 0), colours({kTopBackdrop, kTopInk}));
  const sim::ScreenImage bottom = display.bottomScreen();
  // ASSERT stops at the first wrong pixel instead of reporting each pixel of the screen.
  for (const sim::Rgb& pixel : bottom.pixels) ASSERT_EQ(pixel, kBottomBackdrop) << "plain blue";
  EXPECT_LT(sim::Clock::toSeconds(result.cycles), 0.1) << "it halts at once, without waiting for keys";
}

TEST(EndToEnd, WithNoKeysTheMenuWaitsUntilTheLimit) {
  ScratchDir dir;
  runner::Options options;
  options.noCart = true;
  options.storage = dir.path();
  // With no keys the menu would wait indefinitely, so the 2 s limit ends the run.
  options.maxSeconds = 2;
  runner::Session session(options);
  const sim::RunResult result = session.run();
  EXPECT_EQ(runner::exitStatusOf(result), runner::kTimeLimit);
  // Equality, not a bound: the limit stops the run on the exact cycle that 2 s converts to.
  EXPECT_EQ(result.cycles, sim::Clock::fromSeconds(2));
  EXPECT_EQ(session.console().display().lines(sim::Screen::Bottom)[1], "32Kbyte SRAM/FRAM");
  EXPECT_TRUE(session.storedFiles().empty());
  session.writeOutputs();
  // The card is made from an otherwise empty directory, and it must still pass fsck after a run
  // that wrote nothing.
  EXPECT_EQ(cardDamage(session), "");
}

// Shared options: a 32 KiB SRAM backup with seed 9, and A picking the first entry. The resulting
// dump is 64 KiB, equal to repeat(pattern(32 * 1024, 9), 2). Callers add where the card comes
// from.
runner::Options sramDump(const fs::path& dir) {
  writeBytes(dir / "game.sav", pattern(32 * 1024, 9));
  runner::Options options;
  options.backup = "sram:" + (dir / "game.sav").string();
  options.keys = "a";
  return options;
}

TEST(EndToEnd, RunsOnACardImageOfEachFatType) {
  // One image per FAT width, plus FAT16 behind a partition table.
  const fattest::VolumeSpec specs[] = {
      {"FAT12", 12, 1, 1024},
      {"FAT16", 16, 1, 16 * 1024},
      {"FAT32", 32, 1, 40 * 1024},
      {"FAT16 behind a partition table", 16, 4, 32 * 1024, true},
  };
  for (const fattest::VolumeSpec& spec : specs) {
    SCOPED_TRACE(spec.name);
    ScratchDir dir;
    fattest::TempDir images;
    fattest::Volume card(images, spec);
    // keep.txt is on the card before the run, to show that an existing file survives the new
    // write.
    card.put("::/keep.txt", pattern(3000, 1));
    // fromTools comes before the image is handed to the session; after the run, toTools comes
    // before check, get and list read it.
    card.fromTools();
    runner::Options options = sramDump(dir.path());
    options.card = card.image();
    runner::Session session(options);
    EXPECT_EQ(runner::exitStatusOf(session.run()), runner::kHalted);
    session.writeOutputs();
    EXPECT_TRUE(session.damagedCards().empty());
    ASSERT_EQ(session.storedFiles().size(), 1u);
    EXPECT_EQ(session.storedFiles()[0].path, "fat:/save.sav");
    // The doubled 32 KiB SRAM, as sramDump sets up.
    EXPECT_EQ(session.storedFiles()[0].bytes, 64u * 1024);

    card.toTools();
    bool clean = false;
    const std::string report = card.check(clean);
    EXPECT_TRUE(clean) << report;
    EXPECT_TRUE(card.get("::/save.sav") == repeat(pattern(32 * 1024, 9), 2)) << "mtools reads the dump";
    EXPECT_TRUE(card.get("::/keep.txt") == pattern(3000, 1));
    // The list is searched for the upper-case name, so any leftover temporary file fails the test.
    EXPECT_EQ(card.list("::/").find("SAVE.TMP"), std::string::npos);
  }
}

TEST(EndToEnd, AStorageDirectoryGetsTheNewSaveBackAndKeepsTheRest) {
  ScratchDir dir;
  fs::create_directories("card/games");
  writeBytes("card/games/notes.txt", pattern(5000, 2));
  // 100 bytes with a different seed, so a partial overwrite could not pass the byte-for-byte
  // comparison below.
  writeBytes("card/save.sav", pattern(100, 3));  // an old save, replaced
  runner::Options options = sramDump(dir.path());
  options.storage = dir.path() / "card";
  runner::Session session(options);
  EXPECT_EQ(runner::exitStatusOf(session.run()), runner::kHalted);
  session.writeOutputs();
  EXPECT_EQ(cardDamage(session), "");
  EXPECT_TRUE(readBytes("card/save.sav") == repeat(pattern(32 * 1024, 9), 2));
  EXPECT_TRUE(readBytes("card/games/notes.txt") == pattern(5000, 2));
  std::set<std::string> names;
  // Names relative to card, collected recursively, so a leftover file at any depth makes the set
  // differ.
  for (const auto& e : fs::recursive_directory_iterator("card")) names.insert(fs::relative(e.path(), "card").string());
  EXPECT_EQ(names, (std::set<std::string>{"games", "games/notes.txt", "save.sav"})) << "no temporary file left";
}

TEST(EndToEnd, ASmallCardFillsUpAndTheOldSaveStays) {
  ScratchDir dir;
  fs::create_directory("card");
  writeBytes("card/save.sav", pattern(100, 3));
  runner::Options options;
  options.rom = dir.path() / "game.gba";
  writeBytes(*options.rom, pattern(1 << 20, 7));
  // Together with the 4 MiB cardSize, the dump cannot fit, so the program must report the failure
  // on top row 6 instead of "Done."
  options.keys = "down down down a";  // 32 MiB of ROM onto a 4 MiB card
  options.storage = dir.path() / "card";
  options.cardSize = 4u << 20;
  runner::Session session(options);
  EXPECT_EQ(runner::exitStatusOf(session.run()), runner::kHalted);
  EXPECT_EQ(session.console().display().lines(sim::Screen::Top)[6], "Write failed. Card full?");
  session.writeOutputs();
  EXPECT_EQ(cardDamage(session), "");
  // The old 100-byte save must be intact and nothing new is stored, so a failed write leaves the
  // previous file untouched.
  EXPECT_TRUE(readBytes("card/save.sav") == pattern(100, 3));
  EXPECT_TRUE(session.storedFiles().empty());
}

TEST(EndToEnd, TheConsolesOwnCardTakesAnImageOrADirectory) {
  ScratchDir dir;
  fattest::TempDir images;
  // A FAT16 image with an apps directory, serving as the console's own SD card in the image pass.
  fattest::Volume sd(images, {"FAT16", 16, 1, 16 * 1024});
  sd.makeDirectory("::/apps");
  sd.fromTools();
  fs::create_directory("fat");
  // Runs twice with the same storage directory: first the SD is the image, then the sd directory.
  // The image is read back only once, after both passes.
  for (const bool image : {true, false}) {
    SCOPED_TRACE(image ? "image" : "directory");
    // Creating sd/apps in both passes is harmless; it is used only in the directory pass.
    fs::create_directories("sd/apps");
    runner::Options options = sramDump(dir.path());
    options.dsiSd = image ? fs::path(sd.image()) : dir.path() / "sd";
    options.storage = dir.path() / "fat";
    // The program is started from sd:/apps, and the save is expected beside it at
    // sd:/apps/save.sav rather than on the fat card.
    options.path = "sd:/apps/slotcopy.nds";
    runner::Session session(options);
    EXPECT_EQ(runner::exitStatusOf(session.run()), runner::kHalted);
    session.writeOutputs();
    EXPECT_TRUE(session.damagedCards().empty());
    ASSERT_EQ(session.storedFiles().size(), 1u);
    EXPECT_EQ(session.storedFiles()[0].path, "sd:/apps/save.sav");
    if (!image) {
      EXPECT_TRUE(readBytes("sd/apps/save.sav") == repeat(pattern(32 * 1024, 9), 2));
    }
  }
  sd.toTools();
  EXPECT_TRUE(sd.get("::/apps/save.sav") == repeat(pattern(32 * 1024, 9), 2));
  // The storage directory must stay empty across both passes.
  EXPECT_FALSE(fs::exists("fat/save.sav"));
}

// What a card cannot hold is refused before the run, naming the file, and DIR stays as it was.
TEST(EndToEnd, AStorageDirectoryACardCannotHoldIsRefused) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    const char* named;  // the file the message names
  };
  const Case cases[] = {
      {"names that differ only in case", {"save.sav", "Save.sav"}, "ave.sav"},
      {"a name with a character FAT forbids", {"what?.txt"}, "what?.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::create_directory("card");
    for (const char* f : c.files) writeBytes(fs::path("card") / f, pattern(10, 1));
    runner::Options options;
    options.noCart = true;
    options.storage = dir.path() / "card";
    // The Session constructor must throw UsageError; if it returns, ADD_FAILURE records that. In
    // either case the files are checked afterwards to be unchanged.
    try {
      runner::Session session(options);
      ADD_FAILURE() << "the directory was taken";
    } catch (const runner::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    for (const char* f : c.files) EXPECT_TRUE(readBytes(fs::path("card") / f) == pattern(10, 1));
  }
}

TEST(EndToEnd, ADamagedCardIsReported) {
  ScratchDir dir;
  fattest::TempDir images;
  fattest::Volume card(images, {"FAT16", 16, 1, 16 * 1024});
  // A cluster the first FAT marks as used that no file owns, and the second copy does not.
  std::vector<std::uint8_t> bytes = readBytes(card.image());
  // Boot-sector bytes 14 and 15 hold the reserved sector count, little-endian, and 512-byte
  // sectors are assumed. For example, 1 reserved sector puts the first FAT at 512.
  const std::size_t fatStart = (bytes[14] | bytes[15] << 8) * 512u;
  // FAT16 entries are two bytes each, so entry 100 lies at fatStart + 200. Setting it to 0xFFFF
  // marks cluster 100 as used in this copy only.
  bytes[fatStart + 2 * 100] = bytes[fatStart + 2 * 100 + 1] = 0xFF;
  writeBytes(card.image(), bytes);
  runner::Options options = sramDump(dir.path());
  options.card = card.image();
  runner::Session session(options);
  EXPECT_EQ(runner::exitStatusOf(session.run()), runner::kHalted);
  session.writeOutputs();
  ASSERT_EQ(session.damagedCards().size(), 1u);
  EXPECT_NE(session.damagedCards()[0].find("fsck.fat finds the volume damaged"), std::string::npos);
  std::ostringstream report;
  // A hand-made result ending in Halted, used only to get the report text; the warning about the
  // damaged card must appear in it.
  session.report({sim::RunEnd::Halted, 0, {}}, report);
  EXPECT_NE(report.str().find("Warning: card fat"), std::string::npos) << report.str();
}

// A link in the storage directory where the program writes: its target is never written, the
// runner says which file it could not copy back and keeps the card.
TEST(EndToEnd, ALinkInTheStorageDirectoryIsNotWrittenThrough) {
  // One pass with the link at the final name and one with it at the temporary name.
  for (const char* name : {"save.sav", "save.tmp"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    fs::create_directory("card");
    writeBytes("elsewhere.sav", pattern(100, 4));
    fs::create_symlink(dir.path() / "elsewhere.sav", dir.path() / "card" / name);
    runner::Options options = sramDump(dir.path());
    options.storage = dir.path() / "card";
    // The card image's path is taken while the session exists; the inner block ends the session
    // before kept is checked.
    fs::path kept;
    {
      runner::Session session(options);
      EXPECT_EQ(runner::exitStatusOf(session.run()), runner::kHalted);
      kept = session.imageOf("fat");
      if (std::string(name) == "save.sav") {
        try {
          session.writeOutputs();
          ADD_FAILURE() << "copying back through the link was not refused";
        } catch (const runner::OutputError& e) {
          // The refusal must name the file it could not copy back.
          EXPECT_NE(std::string(e.what()).find("card/save.sav"), std::string::npos) << e.what();
        }
      } else {
        session.writeOutputs();  // save.tmp is gone from the card: nothing to copy back
        EXPECT_TRUE(readBytes("card/save.sav") == repeat(pattern(32 * 1024, 9), 2));
      }
    }
    // In both passes the link's target keeps its bytes and the link stays a link.
    EXPECT_TRUE(readBytes("elsewhere.sav") == pattern(100, 4)) << "the link's target was written";
    EXPECT_TRUE(fs::is_symlink(dir.path() / "card" / name));
    if (std::string(name) == "save.sav") {
      EXPECT_TRUE(fs::exists(kept)) << "the card is kept when its files cannot come back";
      // Removed by hand because the session keeps the image when copying back fails.
      fs::remove(kept);
    }
  }
}

// Files on the card carry the console's date: a --date for repeatable runs, else the host's.
TEST(EndToEnd, FilesAreDatedByTheConsolesClock) {
  ScratchDir dir;
  fs::create_directory("card");
  // Returns the stored file's write stamp, packed as date << 16 | time, or 0 when nothing was
  // stored.
  auto dumpDatedBy = [&](std::optional<std::string> date) {
    runner::Options options = sramDump(dir.path());
    options.storage = dir.path() / "card";
    options.keys = "120 a";  // two seconds in the menu first: the date moves on with console time
    options.date = date;
    runner::Session session(options);
    EXPECT_EQ(runner::exitStatusOf(session.run()), runner::kHalted);
    EXPECT_EQ(cardDamage(session), "");
    session.writeOutputs();
    EXPECT_EQ(session.storedFiles().size(), 1u);
    return session.storedFiles().empty() ? 0u : session.storedFiles()[0].written;
  };
  // Packs the same way as the stamp. Date fields (year << 9 | month << 5 | day) sit above time
  // fields, so a later moment gives a larger number, which lets the comparisons below work on
  // whole stamps.
  auto dos = [](int y, int mo, int d, int h, int mi, int s) {
    const fat::DosTime t = fat::dosTime({y, mo, d, h, mi, s});
    return static_cast<std::uint32_t>(t.date) << 16 | t.time;
  };
  EXPECT_EQ(dumpDatedBy("2031-02-03 04:05:06"), dos(2031, 2, 3, 4, 5, 8)) << "06 s at power-on, 08 s two seconds later";

  // The host run is bracketed by readings taken before and after it, with 2 s added for the menu
  // wait. gmtime_r applies no time-zone offset to the value hostLocalDate returns.
  const std::time_t before = static_cast<std::time_t>(sim::Clock::hostLocalDate());
  const std::uint32_t written = dumpDatedBy(std::nullopt);
  const std::time_t after = static_cast<std::time_t>(sim::Clock::hostLocalDate()) + 2;
  std::tm a{}, b{};
  gmtime_r(&before, &a);
  gmtime_r(&after, &b);
  // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
  EXPECT_GE(written, dos(a.tm_year + 1900, a.tm_mon + 1, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec));
  EXPECT_LE(written, dos(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec));
}

// A file carries the moment it was written, not the one the program started at: the menu waits
// ten minutes of console time for A, across a leap day's midnight, and the copy follows at once.
TEST(EndToEnd, AFileIsDatedWhenWrittenNotAtPowerOn) {
  ScratchDir dir;
  fs::create_directory("card");
  runner::Options options = sramDump(dir.path());
  options.storage = dir.path() / "card";
  options.keys = "36000 a";  // 36,000 frames at 59.83 Hz: 601.7 s
  // 700 s leaves room beyond 601.7 s, so the time limit does not cut the run short before A is
  // pressed.
  options.maxSeconds = 700;
  // 2024 is a leap year, so 23:55:00 plus 601.7 s crosses midnight into 2024-03-01 at 00:05:01.7.
  options.date = "2024-02-29 23:55:00";
  runner::Session session(options);
  const sim::RunResult result = session.run();
  EXPECT_EQ(runner::exitStatusOf(result), runner::kHalted);
  session.writeOutputs();
  ASSERT_EQ(session.storedFiles().size(), 1u);
  // A reaches the program at 601.7 s (00:05:01.7) and the copy is done at once; FAT keeps
  // two-second steps.
  auto dos = [](int y, int mo, int d, int h, int mi, int sec) {
    const fat::DosTime t = fat::dosTime({y, mo, d, h, mi, sec});
    return static_cast<std::uint32_t>(t.date) << 16 | t.time;
  };
  EXPECT_GE(sim::Clock::toSeconds(result.cycles), 601.7);
  // The 64 KiB copy must finish within 0.8 s of console time after A.
  EXPECT_LT(sim::Clock::toSeconds(result.cycles), 602.5);
  const std::uint32_t written = session.storedFiles()[0].written;
  // Seconds fall in 2 s steps, so 01.7 s can be stamped as 00:05:00 or 00:05:02; both bounds are
  // accepted.
  EXPECT_GE(written, dos(2024, 3, 1, 0, 5, 0)) << std::hex << written;
  EXPECT_LE(written, dos(2024, 3, 1, 0, 5, 2)) << std::hex << written;
}

TEST(CardDates, FatHoldsOnlyItsOwnYearsAndRealMoments) {
  struct Case {
    fat::CalendarTime moment;
    std::uint16_t date, time;
  };
  const Case cases[] = {
      {{2024, 5, 6, 7, 8, 9}, (44 << 9) | (5 << 5) | 6, (7 << 11) | (8 << 5) | 4},  // seconds in 2 s steps
      {{1980, 1, 1, 0, 0, 0}, (1 << 5) | 1, 0},
      {{2107, 12, 31, 23, 59, 59}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      // Out of FAT's range, or no moment at all: the earliest date, never a wrapped one.
      {{1979, 12, 31, 23, 59, 59}, (1 << 5) | 1, 0},
      {{2108, 1, 1, 0, 0, 0}, (1 << 5) | 1, 0},
      {{2024, 13, 1, 0, 0, 0}, (1 << 5) | 1, 0},
      {{2024, 1, 0, 0, 0, 0}, (1 << 5) | 1, 0},
      {{2024, 1, 1, 24, 0, 0}, (1 << 5) | 1, 0},
      {{2024, 1, 1, 0, 60, 0}, (1 << 5) | 1, 0},
  };
  for (const Case& c : cases) {
    const fat::DosTime t = fat::dosTime(c.moment);
    EXPECT_EQ(t.date, c.date) << c.moment.year << "-" << c.moment.month << "-" << c.moment.day;
    EXPECT_EQ(t.time, c.time) << c.moment.hour << ":" << c.moment.minute << ":" << c.moment.second;
  }
}

// The demonstration shows both programs, and the folder it names holds what each wrote: checked
// here against the cartridge's files it made, not by its own word.
TEST(EndToEnd, TheDemoRunsBothProgramsAndNamesTheirFiles) {
  ScratchDir dir;
  std::ostringstream out, err;
  EXPECT_EQ(runner::runDemo(dir.path(), out, err), runner::kHalted) << out.str() << err.str();
  const std::string said = out.str();
  // Any "FAILED" anywhere in the output fails the test, whatever else the demo printed.
  EXPECT_EQ(said.find("FAILED"), std::string::npos) << said;
  const std::string named = "Screens and files are in ";
  const std::size_t at = said.find(named);
  ASSERT_NE(at, std::string::npos) << said;
  // The path runs to the next space. If there is none, npos makes the length huge and substr takes
  // the rest of the output.
  const fs::path demo = said.substr(at + named.size(), said.find(' ', at + named.size()) - at - named.size());
  // The named folder must sit directly in the scratch directory, so the files checked below are
  // the ones this run made.
  ASSERT_EQ(demo.parent_path(), dir.path());
  const std::vector<std::uint8_t> rom = readBytes(demo / "demo.gba"), flash = readBytes(demo / "demo-flash.sav");
  EXPECT_EQ(flash.size(), 128u * 1024);
  // Both programs' card files are compared byte for byte with demo-flash.sav, the 128 KiB flash
  // the demo made.
  EXPECT_TRUE(readBytes(demo / "slotcopy" / "card" / "save.sav") == flash);
  const std::string code = runner::kDemoGameCode;
  EXPECT_TRUE(readBytes(demo / "slotsave" / "card" / (code + ".sav")) == flash);
  EXPECT_TRUE(readBytes(demo / "slotsave" / "card" / (code + ".gba")) == rom);
  for (const char* program : {"slotcopy", "slotsave"}) {
    // Each program must leave its top screen as a regular file under its own folder.
    EXPECT_TRUE(fs::is_regular_file(demo / program / "screens" / "top.png")) << program;
  }
  // slotsave's screen shows the cartridge it identified.
  EXPECT_NE(said.find("|SLOTCOPYDEMO (" + code + ")"), std::string::npos) << said;
  EXPECT_NE(said.find("|Save: 128Kbyte Flash (Sanyo)"), std::string::npos) << said;
}

}  // namespace
