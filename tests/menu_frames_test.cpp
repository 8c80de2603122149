// The menu as a DS shows it: the bottom map is redrawn at most once a frame, and only in vertical
// blank. A loop that redraws as fast as it can passes every screen check on the simulator (the
// last picture is the same) but flickers on a DS, its map cleared and rewritten while the screen
// is being drawn. The bus trace shows when each map write happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "fat_tools.h"
#include "key_script.h"
#include "program_entry.h"
#include "scratch_dir.h"
#include "sim/clock.h"
#include "sim/console.h"

namespace {

// The bottom screen's text map: map base 20 of the main engine's background memory, 24 rows of
// 32 cells that a 192-line screen shows.
constexpr std::uintptr_t kBottomMap = 0x06000000 + 20 * 0x800;
constexpr std::uintptr_t kBottomMapEnd = kBottomMap + 24 * 32 * 2;
// A redraw clears the whole map first; no menu text reaches the last cell, so each write there
// is one redraw.
constexpr std::uintptr_t kLastCell = kBottomMapEnd - 2;

struct MenuWrites {
  std::map<std::uint64_t, int> redrawsByFrame;
  int outsideVBlank = 0;
  std::uint64_t firstOutside = 0;  // console time of the first map write outside vertical blank
};

// The menu left to run for `seconds` of console time after `keys`, counted as it goes (a
// recorded trace of a loop that never waits would not fit in memory).
MenuWrites watchMenu(const char* keys, double seconds) {
  ScratchDir scratch;
  EXPECT_EQ(0, fattest::runTool({"mkfs.fat", "-F", "16", "-C", "card.img", "16384"}).status);
  sim::Console console;
  console.clock().setLimit(sim::Clock::fromSeconds(seconds));
  console.storage().setFatCard("card.img");
  console.storage().setProgramPath("fat:/slotcopy.nds");
  runner::scheduleKeys(runner::parseKeyScript(keys).steps, console.keypad(), 1);
  MenuWrites seen;
  console.trace().setSink([&seen](const sim::Access& access) {
    if (!access.write || access.address < kBottomMap || access.address >= kBottomMapEnd) return;
    const std::uint64_t inFrame = access.time % sim::Clock::kCyclesPerFrame;
    if (inFrame < sim::Clock::kVBlankStart && seen.outsideVBlank++ == 0) seen.firstOutside = access.time;
    if (access.address == kLastCell) ++seen.redrawsByFrame[access.time / sim::Clock::kCyclesPerFrame];
  });
  const sim::RunResult result = console.run([] { slotcopy_main(); });
  console.trace().setSink(nullptr);
  console.storage().endProgram();
  EXPECT_EQ(sim::RunEnd::TimeLimit, result.end) << result.fault;
  return seen;
}

TEST(MenuFrames, RedrawsAtMostOnceAFrameAndOnlyInVerticalBlank) {
  // Idle, then moving up and down past both ends, then idle again: the menu never picks.
  const char* scripts[] = {"", "down down down down down up up up up up up", "30 down:20 up:20 40"};
  constexpr double kSeconds = 2.0;
  const auto frames = static_cast<int>(sim::Clock::fromSeconds(kSeconds) / sim::Clock::kCyclesPerFrame);
  for (const char* keys : scripts) {
    SCOPED_TRACE(std::string("keys \"") + keys + "\"");
    const MenuWrites seen = watchMenu(keys, kSeconds);
    EXPECT_EQ(0, seen.outsideVBlank) << "the first at line "
                                     << seen.firstOutside % sim::Clock::kCyclesPerFrame / sim::Clock::kCyclesPerLine;
    std::uint64_t busiest = 0;
    int most = 0;
    for (const auto& [frame, redraws] : seen.redrawsByFrame) {
      if (redraws > most) std::tie(busiest, most) = std::tie(frame, redraws);
    }
    EXPECT_LE(most, 1) << "redraws in frame " << busiest;
    // The menu is redrawn every frame it runs, so the checks above saw it at work.
    EXPECT_GE(static_cast<int>(seen.redrawsByFrame.size()), frames * 3 / 4);
  }
}

}  // namespace
