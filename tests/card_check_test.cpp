// The runner's own check of a card it made in memory, judged against fsck.fat on the same card
// written out: a sound card passes both, each kind of damage is found by both.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fat/file_system.h"
#include "fat/format.h"
#include "fat/geometry.h"
#include "fat_tools.h"
#include "sim/card_check.h"
#include "sim/memory_card.h"

namespace {

constexpr std::uint32_t kSectors = 64u << 11;  // 64 MiB, FAT16 with 1 KiB clusters

// One card per use: formatted FAT16, given a.bin and b.bin, unmounted, and then its geometry
// found, so that the raw sector edits below work on what the volume left behind and no case sees
// another's damage.
struct Card {
  sim::MemoryCard memory{kSectors};
  fat::Geometry geometry;

  Card() {
    EXPECT_EQ(fat::format(memory, kSectors, fat::FatType::Fat16), fat::Error::None);
    fat::FileSystem volume;
    EXPECT_EQ(volume.mount(memory), fat::Error::None);
    put(volume, "/a.bin", 5000);   // five clusters
    put(volume, "/b.bin", 10000);  // ten
    EXPECT_EQ(volume.unmount(), fat::Error::None);
    std::uint8_t scratch[fat::kSectorSize];
    EXPECT_EQ(fat::findVolume(memory, scratch, geometry), fat::Error::None);
  }
  static void put(fat::FileSystem& volume, const char* path, std::size_t bytes) {
    fat::File file;
    ASSERT_EQ(volume.open(file, path, fat::OpenMode::Write), fat::Error::None);
    const std::vector<char> data(bytes, 'x');
    std::size_t written = 0;
    ASSERT_EQ(file.write(data.data(), data.size(), written), fat::Error::None);
    ASSERT_EQ(file.close(), fat::Error::None);
  }
  // Sets a FAT16 entry in every copy, or only in `copy` (0-based) when given.
  void setEntry(std::uint32_t cluster, std::uint16_t value, int copy = -1) {
    for (std::uint32_t k = 0; k < geometry.fatCopies; ++k) {
      if (copy >= 0 && k != static_cast<std::uint32_t>(copy)) continue;
      // FAT16 entries are two bytes, 256 to a sector: cluster 767 sits 1534 bytes in, so in sector
      // fatStart + 2 of its copy at offset 510, and copy k starts k FAT lengths further on.
      const std::uint32_t sector = geometry.fatStart + k * geometry.fatSectors + cluster * 2 / fat::kSectorSize;
      std::uint8_t bytes[fat::kSectorSize];
      ASSERT_TRUE(memory.readSectors(sector, 1, bytes));
      std::memcpy(bytes + cluster * 2 % fat::kSectorSize, &value, 2);
      ASSERT_TRUE(memory.writeSectors(sector, 1, bytes));
    }
  }
  // Sets the size field of the root directory's `index`th file (long-name slots not counted).
  void setSize(int index, std::uint32_t size) {
    std::uint8_t bytes[fat::kSectorSize];
    ASSERT_TRUE(memory.readSectors(geometry.rootStart, 1, bytes));
    for (std::uint8_t* e = bytes; e < bytes + sizeof bytes; e += 32) {
      // Long-name slots (attribute 0x0F) are skipped uncounted; every other entry spends one of
      // index, so index 1 lands on the second such entry; bytes 28 to 31 hold its size.
      if (e[11] == 0x0F || index-- > 0) continue;
      std::memcpy(e + 28, &size, 4);
      ASSERT_TRUE(memory.writeSectors(geometry.rootStart, 1, bytes));
      return;
    }
    FAIL() << "no such file in the root's first sector";
  }
  // fsck.fat -n only reads the image; an exit status of 0 gives the empty string and any other
  // gives its output, so a sound card compares equal to "".
  std::string fsck() {
    fattest::TempDir dir;
    const std::string image = dir.file("card.img");
    EXPECT_TRUE(memory.saveImage(image));
    const fattest::ToolResult r = fattest::runTool({"fsck.fat", "-n", image});
    return r.status == 0 ? std::string() : r.output;
  }
};

// Each line ends in a newline, so a report with no lines joins to "".
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST(CardCheck, ASoundCardPassesBothChecks) {
  Card card;
  EXPECT_EQ(joined(sim::checkVolume(card.memory)), "");
  EXPECT_EQ(card.fsck(), "");
}

TEST(CardCheck, EachKindOfDamageIsFoundByBoth) {
  // a.bin holds clusters 2-6, b.bin 7-16 (first free cluster first).
  struct Case {
    const char* name;
    std::function<void(Card&)> damage;
    const char* found;  // in the runner's report
  };
  // Cluster 20 lies past b.bin's last, 16; with 256 entries a sector, 512 and 767 open and close
  // the third FAT sector, otherwise all free. 4 -> 7 sends a.bin into b.bin; 50000 bytes need 49
  // one-KiB clusters, not 5.
  const Case cases[] = {
      {"the second FAT differs", [](Card& c) { c.setEntry(20, 0xFFFF, 1); }, "differs"},
      {"a cluster in use that nobody owns", [](Card& c) { c.setEntry(20, 0xFFFF); }, "belong to no file"},
      // Alone in an otherwise free FAT sector (256 entries a sector) after a free one, first and last.
      {"an unowned cluster first in a free FAT sector", [](Card& c) { c.setEntry(512, 0xFFFF); }, "belong to no file"},
      {"an unowned cluster last in a free FAT sector", [](Card& c) { c.setEntry(767, 0xFFFF); }, "belong to no file"},
      {"two files share a cluster", [](Card& c) { c.setEntry(4, 7); }, "a second time"},
      {"a chain runs into a free cluster", [](Card& c) { c.setEntry(3, 30); }, "free cluster"},
      {"a size longer than the chain", [](Card& c) { c.setSize(0, 50000); }, "bytes in a chain of 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Card card;
    c.damage(card);
    const std::string report = joined(sim::checkVolume(card.memory));
    EXPECT_NE(report.find(c.found), std::string::npos) << report;
    // Only damage fsck.fat also reports counts: a case it passes would test the runner against no
    // damage at all.
    EXPECT_NE(card.fsck(), "") << "fsck.fat sees no damage either: the case does not damage the card";
  }
}

TEST(CardCheck, AMemoryCardReadsZerosWhereNothingWasWrittenAndKeepsItsBounds) {
  sim::MemoryCard card(10000);
  std::vector<std::uint8_t> sectors(3 * fat::kSectorSize, 0xAA);
  // Sectors 4095 to 4097 get 0xAA; reading 4094 to 4098 over a 0x55 fill must give zeros for the
  // two unwritten ends, so only the second to fourth sectors read back 0xAA.
  ASSERT_TRUE(card.writeSectors(4095, 3, sectors.data()));  // across two chunks
  std::vector<std::uint8_t> back(5 * fat::kSectorSize, 0x55);
  ASSERT_TRUE(card.readSectors(4094, 5, back.data()));
  for (std::size_t i = 0; i < back.size(); ++i) {
    const bool written = i >= fat::kSectorSize && i < 4 * fat::kSectorSize;
    ASSERT_EQ(back[i], written ? 0xAA : 0x00) << "byte " << i;
  }
  // Sectors 9999 and 10000 would run past the 10000-sector card, so the whole read is refused,
  // while 9999 alone is the last sector and reads.
  EXPECT_FALSE(card.readSectors(9999, 2, back.data()));
  EXPECT_FALSE(card.writeSectors(10000, 1, sectors.data()));
  EXPECT_TRUE(card.readSectors(9999, 1, back.data()));
}

TEST(CardCheck, AMemoryCardThatLiesReportsWritesDoneAndKeepsNoneFromItsMark) {
  sim::MemoryCard card(10000);
  std::vector<std::uint8_t> old(4 * fat::kSectorSize, 0x11);
  ASSERT_TRUE(card.writeSectors(100, 4, old.data()));
  // From sector 102 on, writes report success and keep nothing: of 100 to 103, only 100 and 101
  // take 0x22, and sector 5000, never written before, still reads zero.
  card.keepNothingFrom(102);
  std::vector<std::uint8_t> fresh(4 * fat::kSectorSize, 0x22);
  EXPECT_TRUE(card.writeSectors(100, 4, fresh.data())) << "the lie: the write says it is done";
  EXPECT_TRUE(card.writeSectors(5000, 1, fresh.data()));
  std::vector<std::uint8_t> back(4 * fat::kSectorSize);
  ASSERT_TRUE(card.readSectors(100, 4, back.data()));
  for (std::size_t i = 0; i < back.size(); ++i) {
    ASSERT_EQ(back[i], i < 2 * fat::kSectorSize ? 0x22 : 0x11) << "byte " << i;
  }
  ASSERT_TRUE(card.readSectors(5000, 1, back.data()));
  EXPECT_EQ(back[0], 0x00);
  EXPECT_FALSE(card.writeSectors(10000, 1, fresh.data())) << "past its end it still says no";
}

}  // namespace
