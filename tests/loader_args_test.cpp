// The loader's argument block: which blocks yield the program's directory, and which leave the
// program at the card's root.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "loader_args.h"
#include "program_path.h"

namespace {

using ds::hw::LoaderArgs;
using storage::DirectoryPath;

// The command line lives at this main RAM address, as DeSmuME's loader puts it.
constexpr std::uint32_t kCommandLineAddress = 0x027E0000;
std::string commandLine;
std::uint32_t reachedAddress = 0;

const char* reach(std::uint32_t address, std::uint32_t length) {
  reachedAddress = address;
  if (address != kCommandLineAddress || length > commandLine.size()) return nullptr;
  return commandLine.data();
}

// The command line as a loader lays it out: each argument ends in a NUL.
std::string arguments(std::initializer_list<std::string> list) {
  std::string out;
  for (const std::string& a : list) out += a + '\0';
  return out;
}

TEST(LoaderArgs, TheProgramsDirectoryComesFromAWellFormedBlockOnTheCard) {
  const std::string nested = arguments({"fat:/My Games/GBA Tools/slotcopy.nds", "--unused"});
  const std::string longPath = "fat:/" + std::string(289, 'd') + "/x.nds";  // 300 characters
  ASSERT_EQ(300u, longPath.size());
  // Directories of 255 characters (the most kept) and 256.
  const std::string longestKept = "/" + std::string(254, 'd');
  const std::string tooLong = "/" + std::string(255, 'd');

  struct Case {
    const char* name;
    std::string line;
    std::string directory;  // empty: the root
    std::int64_t length = -1;  // -1: the whole line
    std::uint32_t address = kCommandLineAddress;
    std::uint32_t magic = ds::hw::kLoaderArgsMagic;
  };
  const Case cases[] = {
      {"good, nested, with spaces", nested, "/My Games/GBA Tools"},
      {"good, at the card's root", arguments({"fat:/slotcopy.nds"}), "/"},
      {"no slash after the device", arguments({"fat:slotcopy.nds"}), "/"},
      {"doubled slashes and dots", arguments({"fat://games/./tools//slotcopy.nds"}), "/games/tools"},
      {"wrong magic", nested, "", -1, kCommandLineAddress, 0x5F617266},
      {"null pointer", nested, "", -1, 0},
      {"pointer outside main RAM (I/O)", nested, "", -1, 0x04000000},
      {"zero length", nested, "", 0},
      {"no device", arguments({"/games/slotcopy.nds"}), ""},
      {"sd: on a console without it", arguments({"sd:/games/slotcopy.nds"}), ""},
      {"another device's name starting with fat", arguments({"fat1:/games/slotcopy.nds"}), ""},
      {"a path of 300 characters", arguments({longPath}), ""},
      {"the longest directory kept", arguments({"fat:" + longestKept + "/x.nds"}), longestKept},
      {"one character more", arguments({"fat:" + tooLong + "/x.nds"}), ""},
      {"dot-dot at the root", arguments({"fat:/../slotcopy.nds"}), ""},
      {"dot-dot that comes back", arguments({"fat:/games/../games/slotcopy.nds"}), ""},
      {"a directory, no program", arguments({"fat:/games/"}), ""},
      {"just the device", arguments({"fat:"}), ""},
      {"empty first argument", arguments({"", "fat:/games/slotcopy.nds"}), ""},
      // The length counts, not the NUL: a line cut short ends the argument there.
      {"length shorter than the argument", nested, "/My Games", 15},
      {"no NUL within the length", "fat:/games/slotcopy.nds", "/games"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commandLine = c.line;
    const LoaderArgs block{c.magic, c.address, static_cast<std::uint32_t>(c.length < 0 ? c.line.size() : c.length), 0, 0, {0, 0}};
    DirectoryPath directory;
    std::memset(directory.text, 'x', sizeof directory.text);
    const bool found = storage::programDirectory(ds::hw::programPath(block, reach), "fat", directory);
    EXPECT_EQ(!c.directory.empty(), found);
    if (found) {
      EXPECT_EQ(c.directory, directory.view());
      EXPECT_EQ('\0', directory.text[directory.length]) << "the path ends in a NUL";
    }
  }
}

TEST(LoaderArgs, MemoryOutsideMainRamIsNeverReached) {
  commandLine = arguments({"fat:/games/slotcopy.nds"});
  // (address, length): below main RAM, just past it, I/O, running off its end, wrapping round.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0x01FFFFFF, 16}, {0x03000000, 16}, {0x04000000, 16}, {0x02FFFFF0, 0x11}, {0x02000010, 0xFFFFFFF8}};
  for (const auto& [address, length] : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << address << " + " << length);
    reachedAddress = 0;
    const LoaderArgs block{ds::hw::kLoaderArgsMagic, address, length, 0, 0, {0, 0}};
    EXPECT_TRUE(ds::hw::programPath(block, reach).empty());
    EXPECT_EQ(0u, reachedAddress);
  }
}

// The start-up's copy: the first argument whole, or nothing at all; a path cut short would lead
// the program into a parent directory.
TEST(LoaderArgs, TheKeptPathIsTheWholeFirstArgumentOrNone) {
  const std::size_t longest = ds::hw::kMaxProgramPath;
  const struct {
    const char* what;
    std::string first;  // the first argument
    bool kept;
  } cases[] = {
      {"nested", "fat:/My Games/GBA Tools/slotcopy.nds", true},
      {"the longest kept", "fat:/" + std::string(longest - 10, 'd') + "/x.nd", true},
      {"one longer", "fat:/" + std::string(longest - 9, 'd') + "/x.nd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    commandLine = arguments({c.first, "--unused"});
    const LoaderArgs block{ds::hw::kLoaderArgsMagic, kCommandLineAddress, static_cast<std::uint32_t>(commandLine.size()),
                           0, 0, {0, 0}};
    ds::hw::ProgramPath kept;
    std::memset(&kept, 0x55, sizeof kept);  // as uncleared memory holds it
    EXPECT_EQ(c.kept, ds::hw::keepProgramPath(block, reach, kept));
    EXPECT_EQ(c.kept ? c.first : std::string(), std::string(kept.view()));
    EXPECT_EQ('\0', kept.text[kept.length]);
  }
  // A block with no command line keeps nothing either.
  ds::hw::ProgramPath kept;
  std::memset(&kept, 0x55, sizeof kept);
  EXPECT_FALSE(ds::hw::keepProgramPath(LoaderArgs{0, 0, 0, 0, 0, {0, 0}}, reach, kept));
  EXPECT_TRUE(kept.view().empty());
}

}  // namespace
