// The menu driven frame by frame as the program's main loop drives it (scan, update, vertical-
// blank wait, draw) with keys from the console's schedule, checked on the bottom screen's map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "choiceview.h"
#include "ds.h"
#include "sim/console.h"

namespace {

using namespace ds;

constexpr std::uint32_t kMenuMapOffset = 0xA000;  // map base 20

std::vector<std::string> saveTypes() {
  return {"32Kbyte SRAM/FRAM", "64Kbyte Flash", "128Kbyte Flash", "Custom ROM"};
}

// A key held for some frames, from a given frame on.
struct Press {
  std::uint64_t frame;
  std::uint64_t frames;
  std::uint16_t keys;
};

// A fresh console with both engines' background banks mapped, running the menu.
class MenuRun {
 public:
  MenuRun() {
    vramSetBankA(VRAM_A_MAIN_BG);
    vramSetBankC(VRAM_C_SUB_BG);
  }

  // Runs the main loop until something is picked (or a minute of console time has passed).
  void runMenu(std::vector<std::string> items, const std::vector<Press>& presses) {
    for (const Press& p : presses) console.keypad().hold(p.frame, p.frames, p.keys);
    console.clock().setLimit(sim::Clock::fromSeconds(60));
    const sim::RunResult result = console.run([&] {
      mapstream log(reinterpret_cast<uint16_t*>(0x0620A000));
      mapstream menu(reinterpret_cast<uint16_t*>(0x0600A000));
      ChoiceView cv(log, menu, items);
      items.clear();  // the menu keeps its own copy
      while (!cv.picked_item) {
        scanKeys();
        cv.update();
        swiWaitForVBlank();
        cv.draw();
      }
      picked = *cv.picked_item;
    });
    ASSERT_EQ(result.end, sim::RunEnd::Returned) << "nothing was picked";
  }

  std::uint16_t entry(int row, int column) {
    std::uint16_t value;
    std::memcpy(&value, console.vram().bankA.data() + kMenuMapOffset + 2 * (row * 32 + column), 2);
    return value;
  }

  // The row as text (tile t is the character t + 31, tile 0 a space), trailing spaces removed.
  std::string rowText(int row) {
    std::string text;
    for (int column = 0; column < 32; ++column) {
      const int tile = entry(row, column) & 0x3FF;
      text += tile == 0 ? ' ' : static_cast<char>(tile + 31);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  // Columns of the row whose entries carry palette 1.
  std::vector<int> highlighted(int row) {
    std::vector<int> columns;
    for (int column = 0; column < 32; ++column) {
      if (entry(row, column) >> 12 == 1) columns.push_back(column);
    }
    return columns;
  }

  sim::Console console;
  std::string picked;
};

std::vector<int> columns(int count) {
  std::vector<int> c(count);
  for (int i = 0; i < count; ++i) c[i] = i;
  return c;
}

TEST(ChoiceView, DrawsTheHeadingAndEntriesWithTheHighlightUnderItsCharactersOnly) {
  MenuRun m;
  m.runMenu(saveTypes(), {{5, 1, KEY_DOWN}, {10, 1, KEY_A}});
  EXPECT_EQ(m.rowText(0), "Pick a save type:");
  EXPECT_EQ(m.entry(0, 17), 1) << "the heading ends with a space";
  const std::vector<std::string> entries = saveTypes();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(entries[i]);
    EXPECT_EQ(m.rowText(1 + i), entries[i]);
    EXPECT_EQ(m.entry(1 + i, static_cast<int>(entries[i].size())), 0) << "the rest of the row is cleared";
  }
  EXPECT_TRUE(m.highlighted(0).empty());
  EXPECT_TRUE(m.highlighted(1).empty());
  EXPECT_EQ(m.highlighted(2), columns(13));  // "64Kbyte Flash"
  EXPECT_TRUE(m.highlighted(3).empty());
  for (int row = 5; row < 24; ++row) EXPECT_EQ(m.rowText(row), "") << "row " << row;
}

TEST(ChoiceView, KeysMoveClampAndPick) {
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::string picked;
    int highlightedRow;  // in the last draw, after the pick
  };
  const Case cases[] = {
      {"A at once", {{3, 1, KEY_A}}, "32Kbyte SRAM/FRAM", 1},
      {"down, down, A", {{3, 1, KEY_DOWN}, {6, 1, KEY_DOWN}, {9, 1, KEY_A}}, "128Kbyte Flash", 3},
      {"up on the first entry stays there", {{3, 1, KEY_UP}, {6, 1, KEY_A}}, "32Kbyte SRAM/FRAM", 1},
      {"down past the last entry stops there",
       {{3, 1, KEY_DOWN}, {5, 1, KEY_DOWN}, {7, 1, KEY_DOWN}, {9, 1, KEY_DOWN}, {11, 1, KEY_DOWN}, {13, 1, KEY_A}},
       "Custom ROM", 4},
      // A is handled before movement: the pick is the old entry, the last draw shows the next.
      {"A and down in one frame", {{3, 1, KEY_A | KEY_DOWN}}, "32Kbyte SRAM/FRAM", 2},
      {"down and up in one frame cancel", {{3, 1, KEY_DOWN}, {6, 1, KEY_DOWN | KEY_UP}, {9, 1, KEY_A}},
       "64Kbyte Flash", 2},
      // Held keys count once: three frames of down move one row.
      {"a held key moves once", {{3, 3, KEY_DOWN}, {8, 1, KEY_A}}, "64Kbyte Flash", 2},
      // A one-frame press between two scans is never lost.
      {"one-frame presses", {{1, 1, KEY_DOWN}, {3, 1, KEY_DOWN}, {5, 1, KEY_A}}, "128Kbyte Flash", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuRun m;
    m.runMenu(saveTypes(), c.presses);
    EXPECT_EQ(m.picked, c.picked);
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(!m.highlighted(row).empty(), row == c.highlightedRow) << "row " << row;
    }
  }
}

TEST(ChoiceView, AFullWidthEntryPushesTheNextOneDown) {
  const std::string wide(32, 'W');
  MenuRun m;
  m.runMenu({wide, "next"}, {{3, 1, KEY_A}});
  EXPECT_EQ(m.rowText(1), wide);
  EXPECT_EQ(m.rowText(2), "") << "the cursor wrapped and the newline blanked this row";
  EXPECT_EQ(m.rowText(3), "next");
  EXPECT_EQ(m.highlighted(1), columns(32));
  EXPECT_TRUE(m.highlighted(3).empty());
}

}  // namespace

namespace {

TEST(ChoiceView, AnEmptyListDrawsOnlyTheHeadingAndPicksNothing) {
  MenuRun m;
  m.console.keypad().setFromFrame(0, KEY_A | KEY_DOWN);
  std::vector<std::string> none;
  mapstream log(reinterpret_cast<uint16_t*>(0x0620A000));
  mapstream menu(reinterpret_cast<uint16_t*>(0x0600A000));
  ChoiceView cv(log, menu, none);
  scanKeys();
  cv.update();
  cv.draw();
  EXPECT_FALSE(cv.picked_item.has_value());
  EXPECT_EQ(m.rowText(0), "Pick a save type:");
  EXPECT_EQ(m.rowText(1), "");
}

}  // namespace
