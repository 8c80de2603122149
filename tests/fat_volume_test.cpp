// The FAT file system against volumes made, filled and checked by the PC's own tools
// (mkfs.fat, mtools, fsck.fat): whatever our code leaves behind must read back exactly in
// mtools and pass fsck.fat without a single complaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fat/file_system.h"
#include "fat/geometry.h"
#include "fat/tree.h"
#include "fat/image_file_device.h"
#include "fat_checks.h"
#include "fat_tools.h"

namespace {

using fat::Error;
using fat::File;
using fat::FileSystem;
using fat::ImageFileDevice;
using fat::OpenMode;
using fattest::Bytes;
using fattest::fsckClean;
using fattest::pattern;
using fattest::TempDir;
using fattest::Volume;
using fattest::VolumeSpec;

// Sizes chosen so each volume gets the FAT width asked for: FAT12 below 4085 clusters, FAT16
// below 65525, FAT32 above.
const VolumeSpec kVolumes[] = {
    {"FAT12, 512-byte clusters", 12, 1, 1024},
    {"FAT12, 4 KiB clusters", 12, 8, 8192},
    {"FAT16, 512-byte clusters", 16, 1, 20480},
    {"FAT16, 2 KiB clusters", 16, 4, 16384},
    {"FAT32, 512-byte clusters", 32, 1, 36 * 1024},
    {"FAT32, 1 KiB clusters", 32, 2, 68 * 1024},
    {"FAT16 in the first MBR partition", 16, 4, 16384, true},
    {"FAT32 in the first MBR partition", 32, 1, 36 * 1024, true},
    // Sector 0 is the volume and also looks like an MBR whose partition starts at sector 0.
    {"FAT16 with a whole-disk partition table in its boot sector", 16, 4, 16384, false, 0, true},
};

fat::FatType expectedType(const VolumeSpec& spec) {
  return spec.fatBits == 12 ? fat::FatType::Fat12 : spec.fatBits == 16 ? fat::FatType::Fat16 : fat::FatType::Fat32;
}

// Writes `data` to a new or truncated file in pieces of `piece` bytes.
Error writeFile(FileSystem& fs, std::string_view path, const Bytes& data, std::size_t piece = 1000) {
  File file;
  if (Error e = fs.open(file, path, OpenMode::Write); e != Error::None) return e;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    std::size_t written = 0;
    const std::size_t length = std::min(piece, data.size() - at);
    if (Error e = file.write(data.data() + at, length, written); e != Error::None) return e;
    if (written != length) return Error::Io;
  }
  return file.close();
}

Bytes readFile(FileSystem& fs, std::string_view path, Error& error) {
  File file;
  Bytes out;
  if ((error = fs.open(file, path, OpenMode::Read)) != Error::None) return out;
  out.resize(file.size() + 1000);
  std::size_t total = 0;
  // Uneven pieces cross sector and cluster edges at every offset.
  for (std::size_t piece = 1;; piece = piece * 3 + 7) {
    std::size_t got = 0;
    const std::size_t length = std::min(piece, out.size() - total);
    if ((error = file.read(out.data() + total, length, got)) != Error::None || got == 0) break;
    total += got;
  }
  out.resize(total);
  if (error == Error::None) error = file.close();
  return out;
}

class FatVolumeTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(FatVolumeTest, CreatesOverwritesRenamesAndRemovesFilesTheToolsThenRead) {
  for (const VolumeSpec& spec : kVolumes) {
    SCOPED_TRACE(spec.name);
    Volume volume(dir, spec);
    const Bytes existing = pattern(5000, 1);
    volume.makeDirectory("::/Docs");
    volume.put("::/Existing Long Name.bin", existing);
    volume.put("::/SAVE.SAV", pattern(700, 2));
    volume.put("::/Docs/readme.txt", pattern(3000, 3));
    volume.put("::/victim.txt", pattern(9000, 4));
    volume.fromTools();

    const Bytes longNamed = pattern(12345, 5);
    const Bytes save = pattern(131072, 6);
    const Bytes replacement = pattern(1500, 7);
    {
      ImageFileDevice device(volume.image());
      ASSERT_TRUE(device.isOpen());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      EXPECT_EQ(fs.type(), expectedType(spec));

      // What mtools wrote, found by its long name in another case.
      Error e = Error::None;
      EXPECT_EQ(readFile(fs, "/existing LONG name.BIN", e), existing);
      EXPECT_EQ(e, Error::None);

      ASSERT_EQ(fs.changeDirectory("docs"), Error::None);
      EXPECT_EQ(writeFile(fs, "A new file with a long name.dat", longNamed), Error::None);
      EXPECT_EQ(writeFile(fs, "new.tmp", replacement, 512), Error::None);
      EXPECT_EQ(fs.rename("new.tmp", "../docs/README.TXT"), Error::None);
      ASSERT_EQ(fs.changeDirectory("/"), Error::None);

      EXPECT_EQ(writeFile(fs, "save.sav", save, 4096), Error::None);
      EXPECT_EQ(fs.remove("Victim.TXT"), Error::None);

      fat::FileInfo info;
      EXPECT_EQ(fs.stat("/docs/new.tmp", info), Error::NotFound);
      EXPECT_EQ(fs.stat("victim.txt", info), Error::NotFound);
      ASSERT_EQ(fs.stat("/Docs/Readme.txt", info), Error::None);
      EXPECT_EQ(info.size, replacement.size());
      ASSERT_EQ(fs.unmount(), Error::None);
    }
    volume.toTools();
    EXPECT_TRUE(fsckClean(volume));
    EXPECT_EQ(volume.get("::/Existing Long Name.bin"), existing);
    EXPECT_EQ(volume.get("::/SAVE.SAV"), save);
    EXPECT_EQ(volume.get("::/Docs/readme.txt"), replacement);
    EXPECT_EQ(volume.get("::/Docs/A new file with a long name.dat"), longNamed);
    bool found = true;
    volume.get("::/victim.txt", &found);
    EXPECT_FALSE(found);
    volume.get("::/Docs/new.tmp", &found);
    EXPECT_FALSE(found);
    EXPECT_NE(volume.list("::/Docs").find("A new file with a long name.dat"), std::string::npos);
  }
}

TEST_F(FatVolumeTest, FullVolumeFailsCleanlyAndRemovingTheFileFreesEverything) {
  for (const VolumeSpec& spec : kVolumes) {
    SCOPED_TRACE(spec.name);
    Volume volume(dir, spec);
    const Bytes kept = pattern(20000, 10);
    volume.put("::/keep.bin", kept);
    volume.fromTools();
    // mtools takes all but the last 160 KiB of free clusters, those nearest the end of the FAT,
    // where running out happens; our code then fills what is left.
    {
      ImageFileDevice device(volume.image());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      std::uint32_t freeClusters = 0;
      ASSERT_EQ(fs.freeClusters(freeClusters), Error::None);
      const std::uint64_t freeBytes = std::uint64_t{freeClusters} * fs.clusterBytes();
      ASSERT_EQ(fs.unmount(), Error::None);
      volume.toTools();
      if (freeBytes > 160 * 1024) volume.put("::/bulk.bin", Bytes(freeBytes - 160 * 1024, 0xB5));
      volume.fromTools();
    }

    std::uint32_t freeBefore = 0;
    Bytes filled;
    {
      ImageFileDevice device(volume.image());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      ASSERT_EQ(fs.freeClusters(freeBefore), Error::None);

      // Odd-sized pieces, so the last one only partly fits.
      File file;
      ASSERT_EQ(fs.open(file, "/fill.bin", OpenMode::Write), Error::None);
      Error e = Error::None;
      for (std::uint32_t seed = 0; e == Error::None; ++seed) {
        const Bytes piece = pattern(7 * 1024 + 3, 100 + seed);
        std::size_t written = 0;
        e = file.write(piece.data(), piece.size(), written);
        filled.insert(filled.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(written));
      }
      EXPECT_EQ(e, Error::DiskFull);
      EXPECT_EQ(filled.size(), std::size_t{freeBefore} * fs.clusterBytes());
      EXPECT_EQ(file.close(), Error::None);

      // A new entry still fits in the directory, but no byte of data does.
      File more;
      ASSERT_EQ(fs.open(more, "/more.bin", OpenMode::Write), Error::None);
      std::size_t written = 1;
      EXPECT_EQ(more.write("x", 1, written), Error::DiskFull);
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(more.close(), Error::None);
      std::uint32_t freeNow = 1;
      EXPECT_EQ(fs.freeClusters(freeNow), Error::None);
      EXPECT_EQ(freeNow, 0u);
      ASSERT_EQ(fs.unmount(), Error::None);
    }
    volume.toTools();
    EXPECT_TRUE(fsckClean(volume));
    EXPECT_EQ(volume.get("::/keep.bin"), kept);
    EXPECT_EQ(volume.get("::/fill.bin"), filled);

    {
      ImageFileDevice device(volume.image());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      EXPECT_EQ(fs.remove("fill.bin"), Error::None);
      EXPECT_EQ(fs.remove("more.bin"), Error::None);
      std::uint32_t freeAfter = 0;
      EXPECT_EQ(fs.freeClusters(freeAfter), Error::None);
      EXPECT_EQ(freeAfter, freeBefore);
      // And the space is usable again.
      EXPECT_EQ(writeFile(fs, "/save.sav", pattern(65536, 11)), Error::None);
      ASSERT_EQ(fs.unmount(), Error::None);
    }
    volume.toTools();
    EXPECT_TRUE(fsckClean(volume));
    EXPECT_EQ(volume.get("::/keep.bin"), kept);
    EXPECT_EQ(volume.get("::/save.sav"), pattern(65536, 11));
  }
}

TEST_F(FatVolumeTest, WritesAFileThroughTheGapsOfAFragmentedVolume) {
  for (const VolumeSpec& spec : kVolumes) {
    SCOPED_TRACE(spec.name);
    Volume volume(dir, spec);
    // Files of 1..12 clusters one after the other; every other one removed leaves gaps of
    // 2, 4, ... 12 clusters between files that stay.
    const std::size_t cluster = std::size_t{static_cast<unsigned>(spec.sectorsPerCluster)} * 512;
    std::size_t gaps = 0;
    for (int i = 1; i <= 12; ++i) volume.put("::/f" + std::to_string(i), pattern(cluster * i, 20 + i));
    for (int i = 2; i <= 12; i += 2) {
      volume.erase("::/f" + std::to_string(i));
      gaps += cluster * i;
    }
    volume.fromTools();

    const Bytes big = pattern(gaps + 3 * cluster + 17, 30);
    {
      ImageFileDevice device(volume.image());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      EXPECT_EQ(writeFile(fs, "/Fragmented file.bin", big, 3000), Error::None);
      Error e = Error::None;
      EXPECT_EQ(readFile(fs, "/fragmented FILE.bin", e), big);
      EXPECT_EQ(e, Error::None);
      ASSERT_EQ(fs.unmount(), Error::None);
    }
    volume.toTools();
    EXPECT_TRUE(fsckClean(volume));
    EXPECT_EQ(volume.get("::/Fragmented file.bin"), big);
    for (int i = 1; i <= 12; i += 2) {
      EXPECT_EQ(volume.get("::/f" + std::to_string(i)), pattern(cluster * i, 20 + i)) << "f" << i;
    }
  }
}

TEST_F(FatVolumeTest, LongNamesGetUniqueShortNamesThatToolsShow) {
  const VolumeSpec spec{"FAT16", 16, 4, 16384};
  Volume volume(dir, spec);
  volume.put("::/Holiday photo 1.jpg", pattern(10, 40));  // mtools' own HOLIDA~1.JPG
  volume.fromTools();

  // Each name with the short name it must get next to what is already there.
  struct Case {
    const char* longName;
    const char* shortName;
  };
  const Case cases[] = {
      {"Holiday photo 2.jpg", "HOLIDA~2 JPG"},   // ~1 is taken
      {"save.sav", "SAVE     SAV"},              // lower case alone needs no tail
      {"UPPER.TXT", "UPPER    TXT"},             // a plain 8.3 name: no long name at all
      {"archive.tar.gz", "ARCHIV~1 GZ"},         // inner dots dropped
      {".hidden", "HIDDEN~1    "},                   // a leading dot is no extension
      {"a+b=c.txt", "A_B_C~1  TXT"},             // characters short names cannot hold
      {"Grüße.txt", "GR__E~1  TXT"},             // nor anything outside ASCII
      {"Name that is much longer than thirteen characters and so needs several slots.bin",
       "NAMETH~1 BIN"},
  };
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.longName);
      EXPECT_EQ(writeFile(fs, c.longName, pattern(100, 41)), Error::None);
    }
    ASSERT_EQ(fs.unmount(), Error::None);
  }
  volume.toTools();
  EXPECT_TRUE(fsckClean(volume));
  const std::string listing = volume.list("::/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longName);
    // mdir shows the short name, then the long one when there is one.
    const std::string shortName = c.shortName;
    const std::size_t at = listing.find(shortName.substr(0, 8) + " " + shortName.substr(9));
    ASSERT_NE(at, std::string::npos) << listing;
    const std::size_t lineEnd = listing.find('\n', at);
    const std::string line = listing.substr(at, lineEnd - at);
    if (std::string(c.longName) != "UPPER.TXT") {
      EXPECT_NE(line.find(c.longName), std::string::npos) << line;
    }
    EXPECT_EQ(volume.get(std::string("::/") + c.longName), pattern(100, 41));
  }
}

TEST_F(FatVolumeTest, NumericTailsStayUniquePastOneWalksBatchOfCandidates) {
  // A walk of the directory settles 256 candidate tails at a time: names 1..300 cross the
  // first batch's end, and every one must get a short name of its own.
  const VolumeSpec spec{"FAT32, 1 KiB clusters", 32, 2, 68 * 1024};
  Volume volume(dir, spec);
  volume.makeDirectory("::/photos");
  volume.fromTools();
  constexpr int kCount = 300;
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    for (int i = 1; i <= kCount; ++i) {
      ASSERT_EQ(writeFile(fs, "/photos/Holiday photo " + std::to_string(i) + ".jpg", pattern(1, i)), Error::None) << i;
    }
    ASSERT_EQ(fs.unmount(), Error::None);
  }
  volume.toTools();
  EXPECT_TRUE(fsckClean(volume));  // fsck.fat reports short names used twice
  const std::string listing = volume.list("::/photos");
  for (const char* shortName : {"HOLIDA~1 JPG", "HOLID~10 JPG", "HOLI~256 JPG", "HOLI~257 JPG", "HOLI~300 JPG"}) {
    EXPECT_NE(listing.find(shortName), std::string::npos) << shortName;
  }
  EXPECT_EQ(volume.get("::/photos/Holiday photo 300.jpg"), pattern(1, 300));
}

TEST_F(FatVolumeTest, ANameThatExistsIsReplacedNotDuplicated) {
  const VolumeSpec spec{"FAT12", 12, 1, 1024};
  Volume volume(dir, spec);
  volume.put("::/Save File.sav", pattern(4000, 50));
  volume.put("::/other.sav", pattern(2000, 51));
  volume.fromTools();
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    std::uint32_t freeBefore = 0;
    ASSERT_EQ(fs.freeClusters(freeBefore), Error::None);
    // Overwriting by the short name mtools gave it, then renaming onto it by its long name.
    EXPECT_EQ(writeFile(fs, "SAVEFI~1.SAV", pattern(100, 52)), Error::None);
    EXPECT_EQ(fs.rename("OTHER.sav", "save file.SAV"), Error::None);
    std::uint32_t freeAfter = 0;
    ASSERT_EQ(fs.freeClusters(freeAfter), Error::None);
    // 4000 bytes (8 clusters) became 100 (1 cluster); then that 1 went with the rename.
    EXPECT_EQ(freeAfter, freeBefore + 8);
    // Renaming a file onto itself in another case only changes its name.
    EXPECT_EQ(fs.rename("save file.SAV", "SAVE FILE.sav"), Error::None);
    fat::FileInfo info;
    EXPECT_EQ(fs.stat("other.sav", info), Error::NotFound);
    ASSERT_EQ(fs.unmount(), Error::None);
  }
  volume.toTools();
  EXPECT_TRUE(fsckClean(volume));
  EXPECT_EQ(volume.get("::/SAVE FILE.sav"), pattern(2000, 51));
  const std::string listing = volume.list("::/");
  EXPECT_NE(listing.find("SAVE FILE.sav"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
}

TEST_F(FatVolumeTest, AFullRootDirectoryIsReportedAndLeavesTheVolumeSound) {
  // FAT12/16 roots have a fixed number of slots; FAT32 roots grow like any directory.
  const VolumeSpec spec{"FAT12 with a 16-entry root", 12, 1, 1024, false, 16};
  Volume volume(dir, spec);
  volume.fromTools();
  int created = 0;
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    Error e = Error::None;
    // Each long name takes three slots, so the sixth does not fit in the remaining one.
    for (; e == Error::None; ++created) {
      e = writeFile(fs, "long file number " + std::to_string(created), pattern(10, 60));
    }
    --created;
    EXPECT_EQ(e, Error::DirectoryFull);
    EXPECT_EQ(created, 5);
    EXPECT_EQ(writeFile(fs, "SHORT", pattern(10, 61)), Error::None);  // one slot: fits
    ASSERT_EQ(fs.unmount(), Error::None);
  }
  volume.toTools();
  EXPECT_TRUE(fsckClean(volume));
  EXPECT_EQ(volume.get("::/long file number 4"), pattern(10, 60));
  EXPECT_EQ(volume.get("::/SHORT"), pattern(10, 61));
}

TEST_F(FatVolumeTest, SubdirectoriesGrowWhenTheirClusterIsFull) {
  const VolumeSpec spec{"FAT32, 512-byte clusters", 32, 1, 36 * 1024};
  Volume volume(dir, spec);
  volume.makeDirectory("::/dir");
  volume.fromTools();
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    // 40 names of 3 slots each need 8 clusters of 16 slots (with "." and "..").
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(writeFile(fs, "/dir/long file number " + std::to_string(i), pattern(10, i)), Error::None) << i;
    }
    // The root of FAT32 grows the same way.
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(writeFile(fs, "/root file number " + std::to_string(i), pattern(10, i)), Error::None) << i;
    }
    ASSERT_EQ(fs.unmount(), Error::None);
  }
  volume.toTools();
  EXPECT_TRUE(fsckClean(volume));
  EXPECT_EQ(volume.get("::/dir/long file number 39"), pattern(10, 39));
  EXPECT_EQ(volume.get("::/root file number 19"), pattern(10, 19));
}

// The clusters of the chain that starts at `first`, as the volume's FAT links them.
std::vector<std::uint32_t> chainFrom(fat::BlockDevice& device, std::uint32_t first) {
  fat::Geometry geometry;
  std::uint8_t scratch[fat::kSectorSize];
  fat::FatTable table;
  std::vector<std::uint32_t> chain;
  if (fat::findVolume(device, scratch, geometry) != Error::None || table.attach(device, geometry) != Error::None) {
    ADD_FAILURE() << "the volume does not mount";
    return chain;
  }
  for (std::uint32_t c = first; geometry.isDataCluster(c) && chain.size() <= geometry.clusterCount;) {
    chain.push_back(c);
    if (table.next(c, c) != Error::None) break;
  }
  return chain;
}

std::uint32_t firstClusterOf(fat::BlockDevice& device, const std::string& path) {
  std::vector<fat::TreeEntry> tree;
  EXPECT_EQ(fat::listTree(device, tree), Error::None);
  for (const fat::TreeEntry& entry : tree) {
    if (entry.path == path) return entry.firstCluster;
  }
  ADD_FAILURE() << path << " is not on the volume";
  return 0;
}

// A card's free clusters hold what deleted files left there, not zeros. A directory that grows
// into them must not read that as entries: each new directory cluster is zeroed first.
TEST_F(FatVolumeTest, ADirectoryGrowsOverADeletedFilesDataWithoutReadingItAsEntries) {
  const VolumeSpec volumes[] = {
      {"FAT12, 512-byte clusters", 12, 1, 1024},
      {"FAT16, 2 KiB clusters", 16, 4, 16384},
      {"FAT32, 512-byte clusters", 32, 1, 36 * 1024},
  };
  for (const VolumeSpec& spec : volumes) {
    SCOPED_TRACE(spec.name);
    Volume volume(dir, spec);
    volume.makeDirectory("::/dir");
    volume.put("::/noise.bin", pattern(64 * 1024, 70));
    volume.fromTools();
    std::vector<std::uint32_t> noise;
    {
      ImageFileDevice device(volume.image());
      noise = chainFrom(device, firstClusterOf(device, "noise.bin"));
    }

    // Enough names of three slots each to fill the folder's first cluster and two more.
    const int slotsPerCluster = spec.sectorsPerCluster * 16;
    const int files = (3 * slotsPerCluster - 2) / 3 + 1;
    {
      ImageFileDevice device(volume.image());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      // Removed here rather than by mdel, which leaves FAT32's next-free hint past the freed
      // clusters: ours points at the first of them.
      ASSERT_EQ(fs.remove("/noise.bin"), Error::None);
      for (int i = 0; i < files; ++i) {
        ASSERT_EQ(writeFile(fs, "/dir/long file number " + std::to_string(i), {}), Error::None) << i;
      }
      ASSERT_EQ(fs.unmount(), Error::None);

      // The folder did grow, and into clusters the deleted file had filled.
      const std::vector<std::uint32_t> folder = chainFrom(device, firstClusterOf(device, "dir"));
      ASSERT_GE(folder.size(), 3u);
      for (std::size_t i = 1; i < folder.size(); ++i) {
        EXPECT_NE(std::find(noise.begin(), noise.end(), folder[i]), noise.end())
            << "cluster " << folder[i] << " of the folder held none of the deleted file's data";
      }

      std::vector<fat::TreeEntry> tree;
      EXPECT_EQ(fat::listTree(device, tree), Error::None);
      std::set<std::string> inFolder;
      for (const fat::TreeEntry& entry : tree) {
        if (entry.path.rfind("dir/", 0) == 0) inFolder.insert(entry.path.substr(4));
      }
      std::set<std::string> expected;
      for (int i = 0; i < files; ++i) expected.insert("long file number " + std::to_string(i));
      EXPECT_EQ(inFolder, expected);
    }
    volume.toTools();
    EXPECT_TRUE(fsckClean(volume));
    const std::string listing = volume.list("::/dir");
    // mdir counts "." and ".." among the files.
    EXPECT_NE(listing.find(std::to_string(files + 2) + " files"), std::string::npos) << listing;
  }
}

TEST_F(FatVolumeTest, PathsAndNamesThatCannotBeUsedAreRefused) {
  const VolumeSpec spec{"FAT16", 16, 4, 16384};
  Volume volume(dir, spec);
  volume.makeDirectory("::/dir");
  volume.put("::/file.txt", pattern(10, 70));
  volume.fromTools();
  ImageFileDevice device(volume.image());
  FileSystem fs;
  ASSERT_EQ(fs.mount(device), Error::None);
  File file;
  const std::string tooLong(256, 'n');
  struct Case {
    const char* path;
    Error expected;
  };
  const Case cases[] = {
      {"/missing/new.txt", Error::NotFound},
      {"/file.txt/new.txt", Error::NotADirectory},
      {"/dir", Error::IsADirectory},
      {"/dir/..", Error::IsADirectory},
      {"/", Error::IsADirectory},
      {"", Error::NotFound},
      {"what?.txt", Error::InvalidName},
      {"a:b", Error::InvalidName},
      {"...", Error::InvalidName},
      {"bad\xff.txt", Error::InvalidName},
      {tooLong.c_str(), Error::InvalidName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs.open(file, c.path, OpenMode::Write), c.expected);
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_EQ(fs.open(file, "/nothing.txt", OpenMode::Read), Error::NotFound);
  EXPECT_EQ(fs.remove("/dir"), Error::IsADirectory);
  EXPECT_EQ(fs.rename("/file.txt", "/dir"), Error::IsADirectory);
  EXPECT_EQ(fs.changeDirectory("/file.txt"), Error::NotADirectory);
  ASSERT_EQ(fs.unmount(), Error::None);
  volume.toTools();
  EXPECT_TRUE(fsckClean(volume));
  EXPECT_EQ(volume.get("::/file.txt"), pattern(10, 70));
}

TEST_F(FatVolumeTest, MountRefusesWhatIsNoFatVolume) {
  const std::string zeros = dir.file("zeros.img");
  fattest::writeHostFile(zeros, Bytes(1 << 20, 0));
  ImageFileDevice device(zeros);
  FileSystem fs;
  EXPECT_EQ(fs.mount(device), Error::NoFileSystem);
  File file;
  EXPECT_EQ(fs.open(file, "/x", OpenMode::Write), Error::NotMounted);
  EXPECT_EQ(fattest::readHostFile(zeros), Bytes(1 << 20, 0));
}

}  // namespace

namespace {

// Counts the writes each sector gets.
class WriteCounter : public fat::BlockDevice {
 public:
  explicit WriteCounter(fat::BlockDevice& card) : card_(card) {}
  std::uint32_t sectorCount() const override { return card_.sectorCount(); }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    return card_.readSectors(first, count, out);
  }
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    for (std::uint32_t s = first; s < first + count; ++s) ++writes[s];
    return card_.writeSectors(first, count, in);
  }
  std::map<std::uint32_t, int> writes;

 private:
  fat::BlockDevice& card_;
};

// A large file written and closed writes each sector of the FAT (in each copy), the FSInfo
// summary and its directory entry's sector at most once, however many table sectors its chain
// crosses: the sector a chain is linked from stays cached while the next one is searched.
TEST_F(FatVolumeTest, ALargeFileWritesEachTableSectorOnceAtMost) {
  const VolumeSpec volumes[] = {kVolumes[0], kVolumes[2], kVolumes[4]};  // 512-byte clusters
  for (const VolumeSpec& spec : volumes) {
    SCOPED_TRACE(spec.name);
    Volume volume(dir, spec);
    volume.put("::/FIRST.BIN", pattern(1500, 1));  // the new chain starts inside a table sector
    ImageFileDevice image(volume.image());
    WriteCounter card(image);
    FileSystem fs;
    ASSERT_EQ(fs.mount(card), Error::None);
    File file;
    ASSERT_EQ(fs.open(file, "/save.tmp", OpenMode::Write), Error::None);
    card.writes.clear();
    const Bytes data = pattern(400 * 1024, 2);  // 800 clusters: several table sectors
    for (std::size_t at = 0; at < data.size(); at += 4096) {
      std::size_t written = 0;
      ASSERT_EQ(file.write(data.data() + at, 4096, written), Error::None);
    }
    ASSERT_EQ(file.close(), Error::None);
    const fat::Geometry& g = fs.geometry();
    int tableSectors = 0;
    for (const auto& [sector, count] : card.writes) {
      if (sector < g.dataStart || sector >= g.dataStart + 800 + 10) {  // not the file's data
        EXPECT_EQ(count, 1) << "sector " << sector << " written " << count << " times";
      }
      if (sector >= g.fatStart && sector < g.fatStart + g.fatSectors) ++tableSectors;
    }
    EXPECT_GE(tableSectors, 2);
    ASSERT_EQ(fs.unmount(), Error::None);
    EXPECT_EQ(volume.get("::/save.tmp"), data);
    EXPECT_TRUE(fsckClean(volume));
  }
}

}  // namespace
