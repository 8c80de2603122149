// Entries of FAT12/16 volumes whose bytes 20-21 hold something (OS/2 extended-attribute
// handles, DR-DOS access rights): only FAT32 keeps a cluster's high half there, and the save
// must land as it does on a card without them.
#include <gtest/gtest.h>

#include <string>

#include "fat/directory.h"
#include "fat/file_system.h"
#include "fat/image_file_device.h"
#include "fat/volume.h"
#include "fat_checks.h"
#include "fat_tools.h"

namespace {

using fat::Error;
using fattest::Bytes;
using fattest::pattern;

enum class Marked { ProgramFolder, SaveSav, OtherFile, DotDot };

struct Case {
  const char* name;
  int fatBits;
  Marked marked;
  const char* folder;  // the program's folder, as its path names it
};

// Where the entry to mark lies on the volume, found by our own directory code.
std::size_t entryOffset(const std::string& image, Marked marked) {
  fat::ImageFileDevice card(image, true);
  fat::Volume v;
  EXPECT_TRUE(fattest::openVolume(card, v));
  auto find = [&v](std::uint32_t directory, const char* name) {
    fat::LongName n;
    EXPECT_TRUE(fat::parseLongName(name, n));
    fat::FoundEntry found;
    EXPECT_EQ(fat::Directory(v, directory).find(n, found), Error::None) << name;
    return found;
  };
  fat::FoundEntry entry = find(0, "GAMES");
  const std::uint32_t games = entry.firstCluster;
  switch (marked) {
    case Marked::ProgramFolder: break;
    case Marked::SaveSav: entry = find(games, "SAVE.SAV"); break;
    case Marked::OtherFile: entry = find(games, "OTHER.BIN"); break;
    case Marked::DotDot:
      EXPECT_EQ(fat::Directory(v, find(games, "SUB").firstCluster).findDots(true, entry), Error::None);
      break;
  }
  return std::size_t{entry.place.sector} * fat::kSectorSize + entry.place.offset;
}

class EntryHighBytesTest : public ::testing::TestWithParam<Case> {
 protected:
  fattest::TempDir dir;
};

TEST_P(EntryHighBytesTest, TheSaveLandsTheReplacedSaveIsFreedAndOtherFilesStay) {
  const Case& c = GetParam();
  // FAT12: 1 MiB; FAT16: the smallest with 512-byte clusters.
  fattest::Volume volume(dir, {c.name, c.fatBits, 1, c.fatBits == 12 ? 1024 : 2200});
  volume.makeDirectory("::GAMES");
  volume.makeDirectory("::GAMES/SUB");
  const Bytes other = pattern(3000, 7);
  volume.put("::GAMES/OTHER.BIN", other);
  volume.put("::GAMES/SAVE.SAV", pattern(5000, 8));

  Bytes disk = fattest::readHostFile(volume.image());
  const std::size_t at = entryOffset(volume.image(), c.marked);
  disk[at + 20] = 0x34;
  disk[at + 21] = 0x12;
  fattest::writeHostFile(volume.image(), disk);

  const Bytes save = pattern(8192, 9);
  {
    fat::ImageFileDevice card(volume.image());
    fat::FileSystem fs;
    ASSERT_EQ(fs.mount(card), Error::None);
    ASSERT_EQ(fs.changeDirectory(c.folder), Error::None);
    fat::File file;
    ASSERT_EQ(fs.open(file, "save.tmp", fat::OpenMode::Write), Error::None);
    std::size_t written = 0;
    ASSERT_EQ(file.write(save.data(), save.size(), written), Error::None);
    ASSERT_EQ(file.close(), Error::None);
    ASSERT_EQ(fs.rename("save.tmp", "save.sav"), Error::None);
    ASSERT_EQ(fs.unmount(), Error::None);
  }
  EXPECT_EQ(volume.get("::GAMES/SAVE.SAV"), save);
  EXPECT_EQ(volume.get("::GAMES/OTHER.BIN"), other);
  EXPECT_TRUE(fattest::fsckClean(volume));  // the replaced save's clusters are free again

  // The other file, removed, gives its clusters back too.
  {
    fat::ImageFileDevice card(volume.image());
    fat::FileSystem fs;
    ASSERT_EQ(fs.mount(card), Error::None);
    EXPECT_EQ(fs.remove("/GAMES/OTHER.BIN"), Error::None);
    EXPECT_EQ(fs.unmount(), Error::None);
  }
  EXPECT_TRUE(fattest::fsckClean(volume));
}

const Case kCases[] = {
    {"Fat12ProgramFolder", 12, Marked::ProgramFolder, "/GAMES"},
    {"Fat12SaveSav", 12, Marked::SaveSav, "/GAMES"},
    {"Fat12OtherFile", 12, Marked::OtherFile, "/GAMES"},
    {"Fat12DotDot", 12, Marked::DotDot, "/GAMES/SUB/.."},
    {"Fat16ProgramFolder", 16, Marked::ProgramFolder, "/GAMES"},
    {"Fat16SaveSav", 16, Marked::SaveSav, "/GAMES"},
    {"Fat16OtherFile", 16, Marked::OtherFile, "/GAMES"},
    {"Fat16DotDot", 16, Marked::DotDot, "/GAMES/SUB/.."},
};
// A failing row is named in GoogleTest's report by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Entries, EntryHighBytesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A directory whose entry names a cluster outside the data area is refused, not entered: its
// "entries" would be FAT sectors, and a file made there would be written over the FAT.
TEST(DirectoryClusterTest, ADirectoryOutsideTheDataAreaIsRefused) {
  fattest::TempDir dir;
  fattest::Volume volume(dir, {"FAT16", 16, 1, 2200});
  volume.makeDirectory("::GAMES");
  Bytes disk = fattest::readHostFile(volume.image());
  const std::size_t at = entryOffset(volume.image(), Marked::ProgramFolder);
  const Bytes before = disk;
  for (const std::uint16_t cluster : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{0xFFF0}}) {
    SCOPED_TRACE(cluster);
    disk[at + 26] = static_cast<std::uint8_t>(cluster);
    disk[at + 27] = static_cast<std::uint8_t>(cluster >> 8);
    fattest::writeHostFile(volume.image(), disk);
    {
      fat::ImageFileDevice card(volume.image());
      fat::FileSystem fs;
      ASSERT_EQ(fs.mount(card), Error::None);
      EXPECT_EQ(fs.changeDirectory("/GAMES"), Error::Corrupt);
      fat::File file;
      EXPECT_EQ(fs.open(file, "/GAMES/save.tmp", fat::OpenMode::Write), Error::Corrupt);
      EXPECT_EQ(fs.unmount(), Error::None);
    }
    Bytes after = fattest::readHostFile(volume.image());
    after[at + 26] = before[at + 26];
    after[at + 27] = before[at + 27];
    EXPECT_EQ(after, before) << "a refused directory changed the card";
  }
}

}  // namespace
