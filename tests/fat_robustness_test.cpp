// Cards as people have them: volumes that claim more than their partition, layouts whose
// sector numbers wrap, directories whose chains loop, names outside Latin-1, and a save.sav
// replaced in a root directory with hardly a slot left. None may crash, hang, or write
// outside the file being saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "fat/file_system.h"
#include "fat/image_file_device.h"
#include "fat_checks.h"
#include "fat_tools.h"
#include "memory_card.h"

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
using fatfuzz::MemoryCard;

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kPartitionStart = 2048;  // where fattest::Volume puts its partition

std::uint32_t get32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The card of the DS: it answers reads and writes but cannot tell its size.
class UnsizedCard : public fat::BlockDevice {
 public:
  explicit UnsizedCard(fat::BlockDevice& inner) : inner_(inner) {}
  std::uint32_t sectorCount() const override { return 0; }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    return inner_.readSectors(first, count, out);
  }
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    return inner_.writeSectors(first, count, in);
  }

 private:
  fat::BlockDevice& inner_;
};

// The program's steps: save.tmp written and closed, then renamed over save.sav.
Error saveAs(FileSystem& fs, const Bytes& data) {
  {
    File file;
    if (Error e = fs.open(file, "save.tmp", OpenMode::Write); e != Error::None) return e;
    std::size_t written = 0;
    if (Error e = file.write(data.data(), data.size(), written); e != Error::None) return e;
    if (Error e = file.close(); e != Error::None) return e;
  }
  return fs.rename("save.tmp", "save.sav");
}

class FatRobustnessTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(FatRobustnessTest, AVolumeIsBoundByItsPartitionAndTheCard) {
  // A 4 MiB FAT16 volume in a partition at sector 2048; after it, the next partition's
  // sectors, which nothing may touch.
  const VolumeSpec spec{"FAT16 in a partition", 16, 1, 4096, true};
  constexpr std::uint32_t kVolumeSectors = 4096 * 1024 / kSector;
  constexpr std::uint32_t kNextSectors = 64;
  struct Case {
    const char* name;
    std::uint32_t partitionSectors;  // what the MBR gives the volume
    std::uint32_t cardSectors;       // the image's length
    bool cardTellsSize;
    Error expected;
  };
  constexpr std::uint32_t kWhole = kPartitionStart + kVolumeSectors + kNextSectors;
  const Case cases[] = {
      {"partition half the volume's size", kVolumeSectors / 2, kWhole, true, Error::Corrupt},
      {"partition half the volume's size, on a card that cannot tell its size", kVolumeSectors / 2, kWhole, false, Error::Corrupt},
      {"partition one sector short", kVolumeSectors - 1, kWhole, false, Error::Corrupt},
      {"card ends inside the volume", kVolumeSectors, kPartitionStart + kVolumeSectors - 1, true, Error::Corrupt},
      {"partition exactly the volume, card of no known size", kVolumeSectors, kWhole, false, Error::None},
      {"partition larger than the volume", kVolumeSectors + kNextSectors, kWhole, true, Error::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Volume volume(dir, spec);
    Bytes disk = fattest::readHostFile(volume.image());
    ASSERT_EQ(disk.size(), std::size_t{kPartitionStart + kVolumeSectors} * kSector);
    put32(disk, 446 + 12, c.partitionSectors);
    const Bytes next = pattern(std::size_t{kNextSectors} * kSector, 90);
    disk.insert(disk.end(), next.begin(), next.end());
    disk.resize(std::size_t{c.cardSectors} * kSector);
    fattest::writeHostFile(volume.image(), disk);

    {
      ImageFileDevice image(volume.image());
      UnsizedCard unsized(image);
      fat::BlockDevice& card = c.cardTellsSize ? static_cast<fat::BlockDevice&>(image) : unsized;
      FileSystem fs;
      const Error mounted = fs.mount(card);
      EXPECT_EQ(mounted, c.expected);
      if (mounted == Error::None) {
        EXPECT_EQ(fs.geometry().volumeStart, kPartitionStart);
        EXPECT_EQ(fs.geometry().volumeSectors, kVolumeSectors);
        EXPECT_EQ(saveAs(fs, pattern(131072, 91)), Error::None);
        EXPECT_EQ(fs.unmount(), Error::None);
      } else {
        EXPECT_EQ(image.counters().writeCalls, 0u);
      }
    }
    const Bytes after = fattest::readHostFile(volume.image());
    if (c.expected != Error::None) {
      EXPECT_EQ(after, disk);
      continue;
    }
    EXPECT_TRUE(std::equal(after.begin() + std::ptrdiff_t{kPartitionStart + kVolumeSectors} * kSector, after.end(),
                           next.begin()))
        << "the next partition was written";
    volume.toTools();
    EXPECT_TRUE(fsckClean(volume));
    EXPECT_EQ(volume.get("::/save.sav"), pattern(131072, 91));
  }
}

TEST_F(FatRobustnessTest, LayoutsWhoseSectorNumbersWrapAreRefused) {
  // A FAT32 volume made by mkfs.fat, moved to a partition near the end of the 32-bit sector
  // range on a card that cannot tell its size, as a DS card. Its regions, summed in 32 bits,
  // would wrap round to sector 0 and put the root directory over the partition table.
  Volume made(dir, VolumeSpec{"FAT32", 32, 1, 36 * 1024});
  const Bytes volume = fattest::readHostFile(made.image());
  const std::uint32_t total = get32(volume, 32);
  const std::uint32_t reserved = volume[14] | volume[15] << 8;
  ASSERT_EQ(total, volume.size() / kSector);

  struct Case {
    const char* name;
    std::uint32_t start;           // partition start
    std::uint32_t partitionSectors;
    std::uint32_t fatSectors;      // 0: as mkfs.fat made it
    std::uint32_t volumeSectors;   // 0: as mkfs.fat made it
    bool mounts;
  };
  const std::uint32_t lastFit = static_cast<std::uint32_t>((std::uint64_t{1} << 32) - total);
  // A FAT size that makes start + reserved + 2 * FAT size exactly 2^32: data at sector 0.
  const std::uint32_t wrapStart = 0xFFFF0000;
  const std::uint32_t wrappingFat = (0x10000 - reserved) / 2;
  const Case cases[] = {
      {"volume ending on the last sector there is", lastFit, total, 0, 0, true},
      {"volume one sector past it", lastFit + 1, total, 0, 0, false},
      {"data region wrapping to sector 0, partition as large as the volume claims", wrapStart, 0x20000, wrappingFat, 0x20000, false},
      {"data region wrapping to sector 0, partition the size of what is left", wrapStart, 0x10000, wrappingFat, 0x20000, false},
      {"tables larger than the volume", kPartitionStart, total, total, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes mbr(kSector, 0);
    mbr[446 + 4] = 0x0C;
    put32(mbr, 446 + 8, c.start);
    put32(mbr, 446 + 12, c.partitionSectors);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    MemoryCard card(mbr.data(), 1, 0);
    for (std::uint32_t s = 0; s < total; ++s) {
      const std::uint8_t* from = volume.data() + std::size_t{s} * kSector;
      if (std::any_of(from, from + kSector, [](std::uint8_t b) { return b != 0; })) {
        std::memcpy(card.writable(std::uint64_t{c.start} + s), from, kSector);
      }
    }
    std::uint8_t* boot = card.writable(c.start);
    if (c.fatSectors != 0) put32(boot + 36, c.fatSectors);
    if (c.volumeSectors != 0) put32(boot + 32, c.volumeSectors);

    FileSystem fs;
    const Error mounted = fs.mount(card);
    if (!c.mounts) {
      EXPECT_NE(mounted, Error::None);
      EXPECT_TRUE(card.writes.empty());
      continue;
    }
    ASSERT_EQ(mounted, Error::None);
    EXPECT_EQ(saveAs(fs, pattern(65536, 92)), Error::None);
    EXPECT_EQ(fs.unmount(), Error::None);
    ASSERT_FALSE(card.writes.empty());
    for (const MemoryCard::Write& w : card.writes) {
      EXPECT_GT(w.first, c.start);
      EXPECT_LE(std::uint64_t{w.first} + w.count, std::uint64_t{c.start} + total);
    }
    File file;
    Bytes back(65536);
    std::size_t got = 0;
    ASSERT_EQ(fs.mount(card), Error::None);
    ASSERT_EQ(fs.open(file, "save.sav", OpenMode::Read), Error::None);
    EXPECT_EQ(file.read(back.data(), back.size(), got), Error::None);
    EXPECT_EQ(back, pattern(65536, 92));
  }
}

// Where a directory's first cluster is, from its entry in the root (FAT32: the root cluster).
std::uint32_t directoryCluster(const Bytes& image, const fat::Geometry& g, const char shortName[11]) {
  const std::size_t root = std::size_t{g.clusterSector(g.rootCluster)} * kSector;
  for (std::size_t at = root; at < root + g.clusterBytes(); at += 32) {
    if (std::memcmp(&image[at], shortName, 11) == 0) {
      return (image[at + 20] | image[at + 21] << 8) << 16 | image[at + 26] | image[at + 27] << 8;
    }
  }
  return 0;
}

void setFatEntry(Bytes& image, const fat::Geometry& g, std::uint32_t cluster, std::uint32_t value) {
  for (std::uint32_t copy = 0; copy < g.fatCopies; ++copy) {
    put32(image, (std::size_t{g.fatStart} + copy * g.fatSectors) * kSector + cluster * 4, value);
  }
}

// Marks every unused slot of a cluster deleted, so a walk finds no end mark in it.
void fillWithDeletedSlots(Bytes& image, const fat::Geometry& g, std::uint32_t cluster) {
  const std::size_t from = std::size_t{g.clusterSector(cluster)} * kSector;
  for (std::size_t at = from; at < from + g.clusterBytes(); at += 32) {
    if (image[at] == 0) {
      std::memset(&image[at], ' ', 11);
      image[at] = 0xE5;
    }
  }
}

TEST_F(FatRobustnessTest, DamagedDirectoryChainsAreFoundOutWithinTheDirectoryLimit) {
  // 40 MiB of 512-byte clusters: a walk bounded by the card's cluster count reads 160,000
  // sectors; one bounded by the 65,536-slot limit of a directory reads its 4096 sectors and,
  // with one sector to a cluster, as many sectors of the FAT.
  const VolumeSpec spec{"FAT32, 512-byte clusters", 32, 1, 40 * 1024};
  constexpr std::uint64_t kMostSectorsRead = 2 * 65536 / 16 + 64;
  enum class Damage { DirectoryLoops, RootLoops, DirectoryClusterFree };
  struct Case {
    const char* name;
    Damage damage;
    const char* path;  // a file in the damaged directory
  };
  const Case cases[] = {
      {"two clusters of a directory pointing at each other", Damage::DirectoryLoops, "/dir/save.sav"},
      {"the root directory's chain looping", Damage::RootLoops, "/save.sav"},
      // A directory cluster the table calls free would be given to the new file's data.
      {"a directory cluster the FAT calls free", Damage::DirectoryClusterFree, "/dir/save.sav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Volume volume(dir, spec);
    volume.makeDirectory("::/dir");
    volume.put("::/dir/old.sav", pattern(100, 93));
    fat::Geometry g;
    {
      ImageFileDevice device(volume.image());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      g = fs.geometry();
    }
    Bytes image = fattest::readHostFile(volume.image());
    const std::uint32_t directory = c.damage == Damage::RootLoops ? g.rootCluster : directoryCluster(image, g, "DIR        ");
    ASSERT_TRUE(g.isDataCluster(directory));
    if (c.damage == Damage::DirectoryClusterFree) {
      setFatEntry(image, g, directory, 0);
    } else {
      // The second cluster of the loop is one no file uses.
      const std::uint32_t other = g.clusterCount / 2;
      setFatEntry(image, g, directory, other);
      setFatEntry(image, g, other, directory);
      fillWithDeletedSlots(image, g, directory);
      fillWithDeletedSlots(image, g, other);
    }
    fattest::writeHostFile(volume.image(), image);

    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    const std::string path = c.path;
    const std::string other = path.substr(0, path.rfind('/') + 1) + "other.sav";
    File file;
    fat::FileInfo info;
    const std::pair<const char*, std::function<Error()>> operations[] = {
        {"stat", [&] { return fs.stat(path, info); }},
        {"open for reading", [&] { return fs.open(file, path, OpenMode::Read); }},
        {"open for writing", [&] { return fs.open(file, path, OpenMode::Write); }},
        {"rename", [&] { return fs.rename(path, other); }},
        {"remove", [&] { return fs.remove(path); }},
    };
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(name);
      const std::uint64_t before = device.counters().sectorsRead;
      EXPECT_EQ(operation(), Error::Corrupt);
      EXPECT_LE(device.counters().sectorsRead - before, kMostSectorsRead);
      EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ(fs.unmount(), Error::None);
    EXPECT_EQ(device.counters().writeCalls, 0u);
  }
}

TEST_F(FatRobustnessTest, NamesKeepEveryBitOfTheirCharacters) {
  // Characters whose low byte alone is the end-of-directory mark (U+0100, U+0700) or a
  // character short names allow (U+075F: '_'), each alone and inside a name.
  // ("a\xDC\x80" "b.txt" is one name, split where its escape ends.)
  const char* const names[] = {"\xC4\x80", ("a\xDC\x80" "b.txt"), "\xDD\x9F", "x\xDD\x9F.sav", "\xC4\x80\xC4\x80.\xDC\x80"};
  Volume volume(dir, VolumeSpec{"FAT16", 16, 4, 16384});
  volume.put("::/before.txt", pattern(10, 94));
  volume.fromTools();
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    for (std::size_t i = 0; i < std::size(names); ++i) {
      SCOPED_TRACE(names[i]);
      File file;
      ASSERT_EQ(fs.open(file, names[i], OpenMode::Write), Error::None);
      const Bytes data = pattern(100 + i, 95 + static_cast<std::uint32_t>(i));
      std::size_t written = 0;
      EXPECT_EQ(file.write(data.data(), data.size(), written), Error::None);
      EXPECT_EQ(file.close(), Error::None);
    }
    File last;
    ASSERT_EQ(fs.open(last, "after.txt", OpenMode::Write), Error::None);
    EXPECT_EQ(last.close(), Error::None);
    // Every name is found again, and so is what came before and after them.
    fat::FileInfo info;
    for (std::size_t i = 0; i < std::size(names); ++i) {
      SCOPED_TRACE(names[i]);
      ASSERT_EQ(fs.stat(names[i], info), Error::None);
      EXPECT_EQ(info.size, 100 + i);
    }
    EXPECT_EQ(fs.stat("BEFORE.TXT", info), Error::None);
    EXPECT_EQ(fs.stat("after.txt", info), Error::None);
    EXPECT_EQ(fs.unmount(), Error::None);
  }
  volume.toTools();
  EXPECT_TRUE(fsckClean(volume));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(volume.get(std::string("::/") + names[i]), pattern(100 + i, 95 + static_cast<std::uint32_t>(i)));
  }
  bool found = false;
  volume.get("::/after.txt", &found);
  EXPECT_TRUE(found);
}

TEST_F(FatRobustnessTest, ReplacingSaveSavNeedsNoFreeSlotInAFullRoot) {
  // save.sav as a PC writes it (8.3, no long name) and twelve more files leave three of the
  // root's sixteen slots; save.tmp takes two, and its rename over save.sav must find room in
  // save.sav's own slot.
  const VolumeSpec volumes[] = {
      {"FAT12 with a 16-entry root", 12, 1, 1024, false, 16},
      {"FAT16 with a 16-entry root", 16, 4, 16384, false, 16},
  };
  for (const VolumeSpec& spec : volumes) {
    SCOPED_TRACE(spec.name);
    Volume volume(dir, spec);
    volume.put("::/save.sav", pattern(3000, 96));
    for (int i = 0; i < 12; ++i) volume.put("::/F" + std::to_string(i), pattern(10, i));
    volume.fromTools();
    const Bytes save = pattern(32768, 97);
    {
      ImageFileDevice device(volume.image());
      FileSystem fs;
      ASSERT_EQ(fs.mount(device), Error::None);
      EXPECT_EQ(saveAs(fs, save), Error::None);
      // And once more, now that save.sav is the one we wrote.
      EXPECT_EQ(saveAs(fs, save), Error::None);
      EXPECT_EQ(fs.unmount(), Error::None);
    }
    volume.toTools();
    EXPECT_TRUE(fsckClean(volume));
    EXPECT_EQ(volume.get("::/save.sav"), save);
    bool found = true;
    volume.get("::/save.tmp", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(volume.get("::/F11"), pattern(10, 11));
  }
}

TEST_F(FatRobustnessTest, AReplacedSaveWhoseChainRunsIntoTheNewOneLeavesItIntact) {
  // The old save.sav's chain is broken: its second cluster is marked free. The new save is
  // given that cluster, so the old chain now runs on through the new file; freeing the old
  // chain would free the new save with it.
  Volume volume(dir, VolumeSpec{"FAT16", 16, 1, 20480});
  volume.put("::/save.sav", pattern(1000, 98));  // two clusters
  volume.fromTools();
  Bytes image = fattest::readHostFile(volume.image());
  fat::Geometry g;
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    g = fs.geometry();
  }
  const std::size_t root = std::size_t{g.rootStart} * kSector;
  std::size_t entry = root;
  while (std::memcmp(&image[entry], "SAVE    SAV", 11) != 0) entry += 32;
  const std::uint32_t first = image[entry + 26] | image[entry + 27] << 8;
  for (std::uint32_t copy = 0; copy < g.fatCopies; ++copy) {
    const std::size_t at = (std::size_t{g.fatStart} + copy * g.fatSectors) * kSector + (first + 1) * 2;
    image[at] = 0;
    image[at + 1] = 0;
  }
  fattest::writeHostFile(volume.image(), image);

  const Bytes save = pattern(5000, 99);
  {
    ImageFileDevice device(volume.image());
    FileSystem fs;
    ASSERT_EQ(fs.mount(device), Error::None);
    EXPECT_EQ(saveAs(fs, save), Error::None);
    // The new save is still whole after more is written to the card.
    File more;
    ASSERT_EQ(fs.open(more, "more.bin", OpenMode::Write), Error::None);
    const Bytes filler = pattern(20000, 100);
    std::size_t written = 0;
    EXPECT_EQ(more.write(filler.data(), filler.size(), written), Error::None);
    EXPECT_EQ(more.close(), Error::None);
    EXPECT_EQ(fs.unmount(), Error::None);
  }
  volume.toTools();
  EXPECT_EQ(volume.get("::/save.sav"), save);
  EXPECT_EQ(volume.get("::/more.bin"), pattern(20000, 100));
}

}  // namespace
