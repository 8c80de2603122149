// The console's storage: which cards mount, where the program's relative file names land, and
// the rules of the file calls the program meets on a DS, on FAT card images; and the formatter
// that makes the runner's fresh cards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "card_image.h"
#include "ds/storage.h"
#include "fat/format.h"
#include "fat/tree.h"
#include "sim/console.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(Storage, TheProgramsDirectoryBecomesTheCurrentOne) {
  struct Case {
    const char* name;
    bool fat, sd, dsi;
    const char* programPath;
    bool mounts;
    const char* card;       // where save.sav lands: "fat" or "sd"
    const char* directory;  // and in which directory there ("" for the root)
  };
  const Case cases[] = {
      {"program at the card's root", true, false, false, "fat:/slotcopy.nds", true, "fat", ""},
      {"program in a folder", true, false, false, "fat:/games/slotcopy.nds", true, "fat", "games"},
      {"folder named in another case", true, false, false, "fat:/GAMES/slotcopy.nds", true, "fat", "games"},
      {"no path from the loader", true, false, false, "", true, "fat", ""},
      {"a folder that is not there", true, false, false, "fat:/nowhere/slotcopy.nds", true, "fat", ""},
      // A path with ".." in it leaves the root current, as on the handheld.
      {"dot-dot out of the card", true, false, false, "fat:/../games/slotcopy.nds", true, "fat", ""},
      {"dot-dot that comes back", true, false, false, "fat:/games/../games/slotcopy.nds", true, "fat", ""},
      // The console's own card exists only in DSi mode, and is tried first.
      {"sd outside DSi mode", true, true, false, "sd:/apps/slotcopy.nds", true, "fat", ""},
      {"sd in DSi mode", true, true, true, "sd:/apps/slotcopy.nds", true, "sd", "apps"},
      {"fat path in DSi mode", true, true, true, "fat:/games/slotcopy.nds", true, "fat", "games"},
      {"DSi mode, first device's root", true, true, true, "", true, "sd", ""},
      {"sd only, DS mode", false, true, false, "sd:/slotcopy.nds", false, nullptr, nullptr},
      {"no card at all", false, false, false, "fat:/slotcopy.nds", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardImage fat, sd;
    ASSERT_TRUE(fat.makeDirectory("games"));
    ASSERT_TRUE(sd.makeDirectory("apps"));
    {
      sim::Console console;
      if (c.fat) console.storage().setFatCard(fat.path());
      if (c.sd) console.storage().setSdCard(sd.path());
      console.storage().setDsiMode(c.dsi);
      console.storage().setProgramPath(c.programPath);
      ASSERT_EQ(ds::fatInitDefault(), c.mounts);
      if (c.mounts) {
        std::FILE* f = std::fopen("save.sav", "wb");  // as the program names it
        ASSERT_NE(f, nullptr) << std::strerror(errno);
        EXPECT_EQ(std::fclose(f), 0);
      }
    }
    if (!c.mounts) continue;
    const CardImage& card = std::string(c.card) == "fat" ? fat : sd;
    const std::string expected = *c.directory ? std::string(c.directory) + "/save.sav" : "save.sav";
    EXPECT_TRUE(card.get(expected)) << "save.sav is not in " << c.card << ":/" << c.directory;
    EXPECT_EQ(fat.damage(), "");
    EXPECT_EQ(sd.damage(), "");
  }
}

TEST(Storage, AnImageThatIsNotThereOrHoldsNoVolumeIsNoCard) {
  CardImage card;
  std::FILE* f = std::fopen(card.path().c_str(), "wb");  // no console: the host's own fopen
  ASSERT_NE(f, nullptr);
  std::fputs("not a FAT volume", f);
  std::fclose(f);
  for (const std::string& image : {std::string("/nonexistent/card.img"), card.path()}) {
    SCOPED_TRACE(image);
    sim::Console console;
    console.storage().setFatCard(image);
    EXPECT_FALSE(ds::fatInitDefault());
    EXPECT_TRUE(console.storage().mounted().empty());
  }
}

// Calls the program might make that a DS refuses, each with the errno it sets. The DS's C
// library asks for "rb" or "wb" only; its card takes one writer at a time and no rename or
// remove while a file is being written, since the entry is written at close.
TEST(Storage, TheCardsFileCallsFollowTheHandheldsRules) {
  struct Case {
    const char* name;
    std::function<int()> call;  // 0 when the call succeeded, else -1 with errno set
    int error;                  // what errno must say; 0: the call works
  };
  auto opens = [](const char* path, const char* mode) {
    std::FILE* f = std::fopen(path, mode);
    if (f == nullptr) return -1;
    std::fclose(f);
    return 0;
  };
  std::FILE* writer = nullptr;
  auto withWriter = [&](std::function<int()> then) {
    return [&, then] {
      writer = std::fopen("save.tmp", "wb");
      if (writer == nullptr) return -2;
      std::fputs("half a save", writer);
      return then();
    };
  };
  const Case cases[] = {
      {"write from the start", [&] { return opens("save.tmp", "wb"); }, 0},
      {"append", [&] { return opens("save.tmp", "ab"); }, EINVAL},
      {"read and write", [&] { return opens("old.sav", "r+b"); }, EINVAL},
      {"write and read", [&] { return opens("save.tmp", "w+b"); }, EINVAL},
      {"read what is there", [&] { return opens("OLD.SAV", "rb"); }, 0},
      {"read what is not there", [&] { return opens("none.sav", "rb"); }, ENOENT},
      {"write into a folder that is not there", [&] { return opens("nowhere/save.tmp", "wb"); }, ENOENT},
      {"another device", [&] { return opens("nand:/save.tmp", "wb"); }, ENODEV},
      {"a name a card cannot hold", [&] { return opens("a?b", "wb"); }, EINVAL},
      {"a second writer", withWriter([&] { return opens("other.tmp", "wb"); }), EBUSY},
      {"a reader beside the writer", withWriter([&] { return opens("old.sav", "rb"); }), 0},
      {"rename before close", withWriter([] { return std::rename("save.tmp", "save.sav"); }), EBUSY},
      {"remove while writing", withWriter([] { return std::remove("old.sav"); }), EBUSY},
      {"rename onto another device", [] { return std::rename("old.sav", "sd:/old.sav"); }, ENODEV},
      {"remove what is not there", [] { return std::remove("none.sav"); }, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CardImage card;
    ASSERT_TRUE(card.put("old.sav", Bytes(1000, 7)));
    sim::Console console;
    console.storage().setFatCard(card.path());
    ASSERT_TRUE(ds::fatInitDefault());
    errno = 0;
    const int status = c.call();
    ASSERT_NE(status, -2) << "the writer did not open";
    if (c.error == 0) {
      EXPECT_EQ(status, 0) << std::strerror(errno);
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
    }
    if (writer) {
      EXPECT_EQ(std::fclose(writer), 0);
    }
    writer = nullptr;
    EXPECT_TRUE(card.get("old.sav") == Bytes(1000, 7)) << "a refused call changed another file";
  }
}

TEST(Storage, RenameReplacesAFileWhoseNameDiffersOnlyInCase) {
  CardImage card;
  ASSERT_TRUE(card.put("SAVE.SAV", Bytes(3000, 1)));
  {
    sim::Console console;
    console.storage().setFatCard(card.path());
    ASSERT_TRUE(ds::fatInitDefault());
    std::FILE* f = std::fopen("save.tmp", "wb");
    ASSERT_NE(f, nullptr);
    const Bytes fresh(70000, 2);
    ASSERT_EQ(std::fwrite(fresh.data(), 1, fresh.size(), f), fresh.size());
    ASSERT_EQ(std::fclose(f), 0);
    ASSERT_EQ(std::rename("save.tmp", "save.sav"), 0) << std::strerror(errno);
  }
  // One file, the old entry taken over: it keeps the case the card had for it.
  EXPECT_EQ(card.names(), std::set<std::string>{"SAVE.SAV"});
  EXPECT_TRUE(card.get("save.sav") == Bytes(70000, 2));
  EXPECT_EQ(card.damage(), "");
}

TEST(Storage, AWriteProtectedCardRefusesToCreateAFile) {
  CardImage card;
  ASSERT_TRUE(card.put("save.sav", Bytes(100, 3)));
  sim::Console console;
  console.storage().setFatCard(card.path(), true);
  ASSERT_TRUE(ds::fatInitDefault());
  errno = 0;
  EXPECT_EQ(std::fopen("save.tmp", "wb"), nullptr);
  EXPECT_EQ(errno, EIO);
  std::FILE* f = std::fopen("save.sav", "rb");
  ASSERT_NE(f, nullptr) << "reading still works";
  std::fclose(f);
}

TEST(Storage, AConsoleGoneWithFilesOpenWritesNothingMoreAndFreesEverything) {
  CardImage card;
  ASSERT_TRUE(card.put("save.sav", Bytes(5000, 4)));
  const std::size_t descriptorsBefore = openDescriptors();
  {
    sim::Console console;
    console.storage().setFatCard(card.path());
    ASSERT_TRUE(ds::fatInitDefault());
    std::FILE* reader = std::fopen("save.sav", "rb");
    std::FILE* f = std::fopen("save.tmp", "wb");
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(f, nullptr);
    const Bytes data(100000, 5);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    std::fputs("still in the C library's buffer", f);
    // The program stops here, as at the halt or the time limit: neither file is closed.
  }
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  // The entry was made when the file was created; its size is set only at close, which never
  // came.
  EXPECT_EQ(card.names(), (std::set<std::string>{"save.sav", "save.tmp"}));
  EXPECT_TRUE(card.get("save.tmp") == Bytes{});
  EXPECT_TRUE(card.get("save.sav") == Bytes(5000, 4));

  // With no console, fopen is the host's own again.
  const fs::path host = fs::temp_directory_path() / "slotcopy-storage-host-file";
  std::FILE* f = std::fopen(host.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_TRUE(fs::exists(host));
  EXPECT_EQ(std::remove(host.c_str()), 0);
}

}  // namespace

namespace {

// A fresh card of each type and a range of sizes: fsck.fat finds it clean, mtools reads and
// writes it, our FAT code mounts it as the type asked for, and the sizes a type cannot have
// are refused.
TEST(CardFormat, MakesVolumesThePcToolsAccept) {
  struct Case {
    const char* name;
    fat::FatType type;
    std::uint32_t sectors;
    bool fits;
  };
  const Case cases[] = {
      {"FAT16, the smallest", fat::FatType::Fat16, 4300, true},
      {"FAT16, too small for 4,085 clusters", fat::FatType::Fat16, 4100, false},
      {"FAT16, odd size", fat::FatType::Fat16, 20001, true},
      {"FAT16, 64 MiB (the runner's card)", fat::FatType::Fat16, 131072, true},
      {"FAT16, 2 GiB: 32 KiB clusters", fat::FatType::Fat16, 4194000, true},
      {"FAT16, 4 GiB: too large", fat::FatType::Fat16, 8388608, false},
      {"FAT32, too small for 65,525 clusters", fat::FatType::Fat32, 65000, false},
      {"FAT32, the smallest", fat::FatType::Fat32, 67000, true},
      {"FAT32, 512 MiB", fat::FatType::Fat32, 1048576, true},
      {"FAT32, 9 GiB: 8 KiB clusters", fat::FatType::Fat32, 18874368, true},
  };
  fattest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = dir.unique("card");
    { std::ofstream create(image); }
    fs::resize_file(image, std::uint64_t{c.sectors} * fat::kSectorSize);
    {
      fat::ImageFileDevice device(image);
      ASSERT_TRUE(device.isOpen());
      const fat::Error e = fat::format(device, c.sectors, c.type);
      EXPECT_EQ(e == fat::Error::None, c.fits) << fat::describe(e);
      if (!c.fits) continue;
      fat::FileSystem volume;
      ASSERT_EQ(volume.mount(device), fat::Error::None);
      EXPECT_EQ(volume.type(), c.type);
      std::uint32_t free = 0;
      ASSERT_EQ(volume.freeClusters(free), fat::Error::None);
      EXPECT_EQ(free, volume.clusterCount() - (c.type == fat::FatType::Fat32 ? 1 : 0));
    }
    const fattest::ToolResult fsck = fattest::runTool({"fsck.fat", "-n", image});
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    const std::string put = dir.unique("put");
    std::ofstream(put) << "from mtools";
    EXPECT_EQ(fattest::runTool({"mcopy", "-i", image, put, "::/from-pc.txt"}).status, 0);
    EXPECT_EQ(fattest::runTool({"mmd", "-i", image, "::/folder"}).status, 0);
    const fattest::ToolResult listing = fattest::runTool({"mdir", "-i", image, "::/"});
    EXPECT_NE(listing.output.find("from-pc"), std::string::npos) << listing.output;
    const fattest::ToolResult after = fattest::runTool({"fsck.fat", "-n", image});
    EXPECT_EQ(after.status, 0) << after.output;
    fs::remove(image);
  }
}

TEST(CardFormat, TheRunnersFreshCardTypeFollowsItsSize) {
  EXPECT_EQ(fat::defaultTypeFor(131072), fat::FatType::Fat16);
  EXPECT_EQ(fat::defaultTypeFor(1048575), fat::FatType::Fat16);
  EXPECT_EQ(fat::defaultTypeFor(1048576), fat::FatType::Fat32);
}

}  // namespace

namespace {

// The runner lists a card's tree before and after each run; a damaged tree must end the walk,
// not loop or recurse without end.
TEST(CardTree, ADirectoryInsideItselfIsCalledDamaged) {
  CardImage card(1024, 12);
  ASSERT_TRUE(card.makeDirectory("a"));
  ASSERT_TRUE(card.makeDirectory("a/b"));
  ASSERT_TRUE(card.put("a/b/file.txt", Bytes(10, 1)));
  {
    fat::ImageFileDevice device(card.path(), true);
    std::vector<fat::TreeEntry> tree;
    ASSERT_EQ(fat::listTree(device, tree), fat::Error::None);
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[2].path, "a/b/file.txt");
    EXPECT_EQ(tree[2].size, 10u);
  }
  EXPECT_EQ(card.damage(), "") << "directories made for the runner are sound";
  // b's entry made to name a's own cluster.
  std::ifstream in(card.path(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t a = bytes.find(std::string("A          \x10", 12));
  const std::size_t b = bytes.find(std::string("B          \x10", 12));
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  bytes[b + 26] = bytes[a + 26];
  bytes[b + 27] = bytes[a + 27];
  std::ofstream(card.path(), std::ios::binary | std::ios::trunc) << bytes;
  fat::ImageFileDevice device(card.path(), true);
  std::vector<fat::TreeEntry> tree;
  EXPECT_EQ(fat::listTree(device, tree), fat::Error::Corrupt);
}

}  // namespace
