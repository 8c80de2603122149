// slotcopy-sim as a person or a script runs it: each invocation's exit status and what it says,
// on stdout (the report) and on stderr (one line for what is wrong or missing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "beside_test.h"
#include "gba/header.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

struct SimRun {
  int status;
  std::string out, err;
};

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The runner in the current directory, its stderr to a file (not a terminal: no progress line).
SimRun runSim(const std::string& arguments) {
  const ToolRun run = runTool(besideTest(SLOTCOPY_SIM), arguments);
  return {run.status, run.out, readText("err.txt")};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> noise(std::size_t bytes, unsigned seed) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 7));
  return data;
}

class RunnerCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    writeBytes("game.gba", noise(4096, 1));
    const std::vector<std::uint8_t> chip = noise(32 * 1024, 2);
    std::vector<std::uint8_t> dump = chip;
    dump.insert(dump.end(), chip.begin(), chip.end());
    writeBytes("sram-dump.sav", dump);  // what the program writes for "32Kbyte SRAM/FRAM"
    dump[40000] ^= 1;
    writeBytes("not-a-dump.sav", dump);
    // A game slotsave takes as a cartridge: a header that passes its checks, game code RUNR.
    std::vector<std::uint8_t> rom = noise(4096, 3);
    const char code[] = "RUNR";
    std::copy(code, code + 4, rom.begin() + gba::kGameCodeAt);
    rom[gba::kFixedAt] = gba::kFixedValue;
    rom[gba::kComplementAt] = gba::complementOf(rom.data());
    writeBytes("runr.gba", rom);
  }
  void freshCard() {
    fs::remove_all("card");
    fs::create_directory("card");
  }
  ScratchDir dir_;
};

TEST_F(RunnerCommand, SaysWhatHappenedAndExitsWithItsStatus) {
  struct Case {
    const char* arguments;
    int status;
    std::vector<std::string> out;  // each somewhere in the report
    std::vector<std::string> err;  // each somewhere on stderr; none expected: stderr empty
  };
  const Case cases[] = {
      // --demo brings its own cartridge, card and keys: what it would ignore is refused.
      {"--demo --keys a", 2, {}, {"--demo", "leave out --keys"}},
      {"--demo --rom game.gba --max-seconds 5", 2, {}, {"leave out --rom, --max-seconds"}},
      // Without a card the program can only say so; the runner says why.
      {"--no-cart", 0, {"Unable to init FAT.", "Storage: none"}, {"the program has no card"}},
      // The pick can be read from the text: the highlighted line is marked outside the frame.
      {"--no-cart --storage card --keys 'down down' --max-seconds 1", 3,
       {"> |128Kbyte Flash", "  |64Kbyte Flash", "The key script had run out at frame 13, 46 frames before the limit."},
       {}},
      {"--no-cart --storage card --keys 'down:200' --max-seconds 1", 3,
       {"> |64Kbyte Flash", "The key script was still playing: frame 59 of the 204 it takes."}, {}},
      {"--no-cart --storage card --max-seconds 1", 3, {"> |32Kbyte SRAM/FRAM", "No key script was given."}, {}},
      // The program's own SRAM dump goes back in as the chip; the stored file names its date (the
      // console's clock, set by --date) and its copy on the host.
      {"--backup sram:sram-dump.sav --storage card --keys a --date '2031-02-03 04:05:06'", 0,
       {"Stored: fat:/save.sav (65536 bytes, dated 2031-02-03 04:05:06), copied to ", "card/save.sav\n",
        "The program halted."},
       {}},
      {"--no-cart --date 2031-02-29", 2, {}, {"--date '2031-02-29' is no date"}},
      {"--no-cart --date 1999-12-31", 2, {}, {"from 2000-01-01 to 2099-12-31"}},
      {"--backup sram:not-a-dump.sav --storage card", 2, {}, {"not-a-dump.sav", "halves differ"}},
      // slotsave never halts: its run ends once the script is over and it waits for a key.
      {"--program save --path fat:/slotsave.nds --rom runr.gba --backup sram --storage card --keys a", 6,
       {"> |Back up the save", "Stored: fat:/RUNR.sav (32768 bytes",
        "slotsave is waiting in its menu: the key script had run out at frame"},
       {}},
      {"--program save --path fat:/slotsave.nds --rom runr.gba --backup sram --storage card", 6,
       {"slotsave is waiting in its menu: no key script was given."}, {}},
      {"--program save --path fat:/slotsave.nds --rom runr.gba --backup sram --storage card --keys 'down down a'", 6,
       {"No RUNR.sav to restore here.", "slotsave is waiting for a key: the key script had run out"}, {}},
      {"--help", 0,
       {"--rom FILE", "--backup KIND[:FILE]", "--card-size SIZE", "--path PATH", "--keys SCRIPT",
        "down down down a   \"Custom ROM\"", "down down a        \"Restore CODE.sav\"",
        "down down down a   \"Pick the save kind\"", "Exit status: 0 the program halted",
        "3 the time limit came first", "6 slotsave waits"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    freshCard();
    const SimRun r = runSim(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& part : c.out) EXPECT_NE(r.out.find(part), std::string::npos) << part << " in:\n" << r.out;
    for (const std::string& part : c.err) EXPECT_NE(r.err.find(part), std::string::npos) << part << " in:\n" << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else if (c.status == 2) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(runSim("--help").out.find("TEXT"), std::string::npos) << "types are named FILE, SIZE, PATH...";
}

TEST_F(RunnerCommand, ARunCutShortMidWriteSaysOnceWhatAPowerCutLeaves) {
  // A ROM dump takes about 9.4 s of console time: at 3 s the program is half-way through save.tmp.
  freshCard();
  const SimRun r = runSim("--rom game.gba --storage card --keys 'down down down a' --max-seconds 3");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Stored: fat:/save.tmp ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("copied to " + (dir_.path() / "card" / "save.tmp").string() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(occurrences(r.out + r.err, "finds the volume damaged"), 1u) << r.out << r.err;
  EXPECT_EQ(occurrences(r.out + r.err, "power cut"), 1u) << r.out << r.err;
  EXPECT_NE(r.out.find("lost clusters"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(RunnerCommand, TheTraceOpensWithAHeaderNamingItsColumns) {
  ASSERT_EQ(runSim("--no-cart --trace trace.txt").status, 0);
  std::ifstream trace("trace.txt");
  std::string header, first;
  std::getline(trace, header);
  std::getline(trace, first);
  EXPECT_EQ(header.rfind("# time: console time in bus cycles (33513982 a second)", 0), 0u) << header;
  for (const char* column : {"R/W", "width", "address", "value"}) EXPECT_NE(header.find(column), std::string::npos);
  EXPECT_NE(first.find(" R"), std::string::npos) << "the accesses follow: " << first;
}

}  // namespace

namespace {

// --screens writes each screen's text as the report prints it, the highlighted menu line marked.
TEST_F(RunnerCommand, ScreenFilesMarkTheHighlightedLineAsTheReportDoes) {
  freshCard();
  const SimRun run = runSim("--no-cart --storage card --keys down --max-seconds 2 --screens screens");
  ASSERT_EQ(run.status, 3) << run.err;  // the menu waits for a pick until the limit
  const std::string bottom = readText("screens/bottom.txt");
  EXPECT_NE(bottom.find("> |64Kbyte Flash"), std::string::npos) << bottom;
  EXPECT_NE(bottom.find("  |32Kbyte SRAM/FRAM"), std::string::npos) << bottom;
  EXPECT_EQ(occurrences(bottom, "> |"), 1u) << bottom;
  EXPECT_NE(run.out.find("Bottom screen:\n" + bottom), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Top screen:\n" + readText("screens/top.txt") + "Bottom screen:"), std::string::npos)
      << run.out;
}

TEST_F(RunnerCommand, VersionIsTheProjectVersion) {
  const SimRun run = runSim("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "slotcopy-sim " SLOTCOPY_VERSION "\n");
}

}  // namespace
