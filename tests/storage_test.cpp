// The console's storage: which devices mount, and where the program's relative file names land.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ds/storage.h"
#include "sim/console.h"

namespace {

namespace fs = std::filesystem;

// Host directories for the two cards, and one outside both, in a fresh temporary directory.
class Cards {
 public:
  Cards() {
    char pattern[] = "/tmp/slotcopy-storage-XXXXXX";
    base = mkdtemp(pattern);
    for (const char* d : {"fat/games", "sd/apps", "outside"}) fs::create_directories(base / d);
    fs::create_directory_symlink(base / "outside", base / "fat/escape");
    fs::create_directory_symlink(base / "fat/games", base / "fat/shortcut");
  }
  ~Cards() { fs::remove_all(base); }

  fs::path base;
};

TEST(Storage, TheProgramsDirectoryBecomesTheCurrentOne) {
  struct Case {
    const char* name;
    bool fat, sd, dsi;
    const char* programPath;
    bool mounts;
    const char* current;  // relative to the cards' base
  };
  const Case cases[] = {
      {"program at the card's root", true, false, false, "fat:/slotcopy.nds", true, "fat"},
      {"program in a folder", true, false, false, "fat:/games/slotcopy.nds", true, "fat/games"},
      {"no path from the loader", true, false, false, "", true, "fat"},
      {"a folder that is not there", true, false, false, "fat:/nowhere/slotcopy.nds", true, "fat"},
      // Paths that would lead off the card are refused: the root it is.
      {"dot-dot out of the card", true, false, false, "fat:/../outside/slotcopy.nds", true, "fat"},
      {"dot-dot that comes back", true, false, false, "fat:/games/../games/slotcopy.nds", true, "fat"},
      {"a link out of the card", true, false, false, "fat:/escape/slotcopy.nds", true, "fat"},
      {"a link that stays on the card", true, false, false, "fat:/shortcut/slotcopy.nds", true, "fat/shortcut"},
      // The console's own card exists only in DSi mode, and is tried first.
      {"sd outside DSi mode", true, true, false, "sd:/apps/slotcopy.nds", true, "fat"},
      {"sd in DSi mode", true, true, true, "sd:/apps/slotcopy.nds", true, "sd/apps"},
      {"fat path in DSi mode", true, true, true, "fat:/games/slotcopy.nds", true, "fat/games"},
      {"DSi mode, first device's root", true, true, true, "", true, "sd"},
      {"sd only, DS mode", false, true, false, "sd:/slotcopy.nds", false, nullptr},
      {"no card at all", false, false, false, "fat:/slotcopy.nds", false, nullptr},
  };
  const fs::path before = fs::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cards cards;
    {
      sim::Console console;
      if (c.fat) console.storage().setFatDirectory(cards.base / "fat");
      if (c.sd) console.storage().setSdDirectory(cards.base / "sd");
      console.storage().setDsiMode(c.dsi);
      console.storage().setProgramPath(c.programPath);
      ASSERT_EQ(ds::fatInitDefault(), c.mounts);
      if (c.mounts) {
        std::FILE* f = std::fopen("save.sav", "wb");  // as the program names it
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_TRUE(fs::exists(cards.base / c.current / "save.sav"));
        EXPECT_EQ(console.storage().currentDirectory(), cards.base / c.current);
      }
    }
    EXPECT_EQ(fs::current_path(), before) << "the console puts the host's directory back";
  }
}

TEST(Storage, ADirectoryThatIsNotThereIsNoCard) {
  sim::Console console;
  console.storage().setFatDirectory("/nonexistent/slotcopy-card");
  EXPECT_FALSE(ds::fatInitDefault());
  EXPECT_TRUE(console.storage().mounted().empty());
}

}  // namespace
