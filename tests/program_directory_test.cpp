// One rule for the program's own path on both halves: the folder the simulated console's storage
// enters for --path and the one the handheld's fatInitDefault enters for the loader's path are
// the same for every path, ".." and odd spellings included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "card_image.h"
#include "ds/storage.h"
#include "fat/file_system.h"
#include "fat/image_file_device.h"
#include "program_path.h"
#include "sim/console.h"

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Which folder is current, by the where.txt it holds.
std::string whereByTheSimulator(const CardImage& card, const char* programPath) {
  sim::Console console;
  console.storage().setFatCard(card.path());
  console.storage().setProgramPath(programPath);
  if (!ds::fatInitDefault()) return "(no card)";
  std::FILE* f = std::fopen("where.txt", "rb");
  if (f == nullptr) return "(no where.txt)";
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  return std::string(text, got);
}

std::string whereByTheHandheld(const CardImage& card, const char* programPath) {
  fat::ImageFileDevice device(card.path(), true);
  fat::FileSystem fs;
  if (fs.mount(device) != fat::Error::None) return "(no card)";
  storage::DirectoryPath directory;
  if (storage::programDirectory(programPath, "fat", directory)) (void)fs.changeDirectory(directory.view());
  fat::File file;
  if (fs.open(file, "where.txt", fat::OpenMode::Read) != fat::Error::None) return "(no where.txt)";
  std::string text(file.size(), '\0');
  std::size_t got = 0;
  (void)file.read(text.data(), text.size(), got);
  return text.substr(0, got);
}

TEST(ProgramDirectory, TheSimulatorAndTheHandheldEnterTheSameFolder) {
  struct Case {
    const char* programPath;
    const char* folder;  // where.txt's text in the folder entered
  };
  const Case cases[] = {
      {"fat:/slotcopy.nds", "/"},
      {"fat:/games/slotcopy.nds", "/games"},
      {"fat:/games/sub/slotcopy.nds", "/games/sub"},
      {"fat:games/slotcopy.nds", "/games"},                // no slash after the device
      {"fat://games//sub//slotcopy.nds", "/games/sub"},    // empty components
      {"fat:/./games/./slotcopy.nds", "/games"},
      {"fat:/nowhere/slotcopy.nds", "/"},
      {"", "/"},
      // ".." anywhere leaves the root, even where it would lead back to the folder.
      {"fat:/../games/slotcopy.nds", "/"},
      {"fat:/games/../games/slotcopy.nds", "/"},
      {"fat:/games/sub/../slotcopy.nds", "/"},
      {"fat:/games/sub/..", "/"},
      // No program named after the last '/'.
      {"fat:/games/", "/"},
      {"fat:/games/sub/.", "/"},
  };
  CardImage card(16384, 16);
  ASSERT_TRUE(card.makeDirectory("games"));
  ASSERT_TRUE(card.makeDirectory("games/sub"));
  ASSERT_TRUE(card.put("where.txt", bytesOf("/")));
  ASSERT_TRUE(card.put("games/where.txt", bytesOf("/games")));
  ASSERT_TRUE(card.put("games/sub/where.txt", bytesOf("/games/sub")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programPath);
    EXPECT_EQ(whereByTheHandheld(card, c.programPath), c.folder);
    EXPECT_EQ(whereByTheSimulator(card, c.programPath), c.folder);
  }
}

}  // namespace
