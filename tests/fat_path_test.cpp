// The handheld's way to the program's directory, on volumes made by mkfs.fat with directories
// made by mmd: the loader's path is cut to its directory (program_path.h), the FAT volume enters
// it, and save.sav then lands there, checked with mtools; where the directory cannot be found
// the root stays current and nothing on the volume changes.
#include <gtest/gtest.h>

#include <string>

#include "fat/file_system.h"
#include "fat/image_file_device.h"
#include "fat_tools.h"
#include "program_path.h"

namespace {

using fat::Error;
using fattest::Bytes;
using fattest::pattern;
using fattest::TempDir;
using fattest::Volume;
using fattest::VolumeSpec;

// The fixed root directory of FAT12/16 and the cluster-chained one of FAT32 differ in how a
// directory's ".." names the root.
const VolumeSpec kVolumes[] = {
    {"FAT12", 12, 1, 1024},
    {"FAT16", 16, 4, 16384},
    {"FAT32", 32, 1, 36 * 1024},
};

// Each directory holds where.txt with its own path, so the one entered shows by what it reads.
const char* const kDirectories[] = {
    "/My Games",
    "/My Games/GBA Tools",
    "/DOCS",
    "/DOCS/DEEP",
    "/A directory name longer than one long-name slot",
};

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string readWhere(fat::FileSystem& fs) {
  fat::File file;
  if (fs.open(file, "where.txt", fat::OpenMode::Read) != Error::None) return "(no where.txt)";
  std::string text(file.size(), '\0');
  std::size_t got = 0;
  if (file.read(text.data(), text.size(), got) != Error::None || got != text.size()) text = "(unreadable)";
  (void)file.close();
  return text;
}

Error writeSave(fat::FileSystem& fs, const Bytes& data) {
  fat::File file;
  if (Error e = fs.open(file, "save.sav", fat::OpenMode::Write); e != Error::None) return e;
  std::size_t written = 0;
  if (Error e = file.write(data.data(), data.size(), written); e != Error::None) return e;
  return file.close();
}

TEST(FatPath, TheProgramsDirectoryIsFoundByAnyOfItsNames) {
  struct Case {
    const char* name;
    const char* programPath;
    const char* directory;  // the one entered; "/" when the root stays current
  };
  const Case cases[] = {
      {"nested, spaces", "fat:/My Games/GBA Tools/slotcopy.nds", "/My Games/GBA Tools"},
      {"any case", "fat:/mY gAMES/gba TOOLS/slotcopy.nds", "/My Games/GBA Tools"},
      {"short names", "fat:/MYGAME~1/gbatoo~1/slotcopy.nds", "/My Games/GBA Tools"},
      {"short name only on disk, lower case asked", "fat:/docs/deep/slotcopy.nds", "/DOCS/DEEP"},
      {"long name over several slots", "fat:/a DIRECTORY name longer than one long-name slot/x.nds",
       "/A directory name longer than one long-name slot"},
      {"at the root", "fat:/slotcopy.nds", "/"},
      // The root, and the volume untouched but for save.sav there:
      {"a name that is a file, not a directory", "fat:/games/slotcopy.nds", "/"},
      {"a file on the way", "fat:/games/deeper/slotcopy.nds", "/"},
      {"a directory that is not there", "fat:/My Games/Nowhere/slotcopy.nds", "/"},
      {"a name no FAT volume can hold", "fat:/My Games/what?/slotcopy.nds", "/"},
      {"dot-dot at the root", "fat:/../My Games/slotcopy.nds", "/"},
  };
  TempDir dir;
  for (const VolumeSpec& spec : kVolumes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << spec.name << ", " << c.name);
      Volume volume(dir, spec);
      const Bytes rootSave = pattern(3000, 1);
      volume.put("::/save.sav", rootSave);
      volume.put("::/where.txt", bytesOf("/"));
      volume.put("::/games", pattern(100, 2));  // a file where a directory could be
      for (const char* d : kDirectories) {
        volume.makeDirectory(std::string("::") + d);
        volume.put(std::string("::") + d + "/where.txt", bytesOf(d));
      }
      volume.fromTools();

      const Bytes save = pattern(5000, 3);
      {
        fat::ImageFileDevice device(volume.image());
        ASSERT_TRUE(device.isOpen());
        fat::FileSystem fs;
        ASSERT_EQ(fs.mount(device), Error::None);
        // What the handheld's fatInitDefault does with the path the loader passed.
        storage::DirectoryPath directory;
        if (storage::programDirectory(c.programPath, "fat", directory)) (void)fs.changeDirectory(directory.view());
        EXPECT_EQ(c.directory, readWhere(fs));
        ASSERT_EQ(writeSave(fs, save), Error::None);
        ASSERT_EQ(fs.unmount(), Error::None);
      }

      volume.toTools();
      const std::string directory = c.directory;
      EXPECT_EQ(save, volume.get("::" + directory + (directory == "/" ? "" : "/") + "save.sav"));
      if (directory != "/") {
        EXPECT_EQ(rootSave, volume.get("::/save.sav")) << "the root's save.sav is untouched";
      }
      bool clean = false;
      const std::string report = volume.check(clean);
      EXPECT_TRUE(clean) << report;
    }
  }
}

TEST(FatPath, DotDotNeverLeavesTheRoot) {
  TempDir dir;
  for (const VolumeSpec& spec : kVolumes) {
    SCOPED_TRACE(spec.name);
    Volume volume(dir, spec);
    volume.put("::/where.txt", bytesOf("/"));
    volume.makeDirectory("::/My Games");
    volume.put("::/My Games/where.txt", bytesOf("/My Games"));
    volume.fromTools();
    fat::ImageFileDevice device(volume.image());
    ASSERT_TRUE(device.isOpen());
    fat::FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    for (const char* path : {"..", "/..", "../..", "/../.."}) {
      SCOPED_TRACE(path);
      ASSERT_EQ(fs.changeDirectory(path), Error::None);
      EXPECT_EQ("/", readWhere(fs));
    }
    ASSERT_EQ(fs.changeDirectory("My Games/../../My Games"), Error::None);
    EXPECT_EQ("/My Games", readWhere(fs));
    ASSERT_EQ(fs.changeDirectory(".."), Error::None);
    EXPECT_EQ("/", readWhere(fs));
  }
}

}  // namespace
