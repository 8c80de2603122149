// The handheld's write path from fwrite down, on the host: the file calls' writeItems (what the
// wrapped fwrite hands the card), the real FAT code and the real driver device (dldi_device.cpp)
// over a driver writing into a volume made by mkfs.fat. The table is what a card driver sees for
// each buffer alignment, fwrite size and kind of volume; the driver takes only buffers that
// start a cache line, as a DMA driver does.
//
// The cache operations are the test's own (the link seam of cache.h): there is no cache here.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cache.h"
#include "dldi_device.h"
#include "fat/image_file_device.h"
#include "fat_tools.h"
#include "file_calls.h"
#include "key_script.h"
#include "program_entry.h"
#include "scratch_dir.h"
#include "sim/cartridge_loader.h"
#include "sim/console.h"
#include "sim/memory_card.h"

namespace {

fat::ImageFileDevice* image = nullptr;  // the card behind the driver

int readCard(std::uint32_t sector, std::uint32_t count, void* buffer) {
  return ds::hw::lineAligned(buffer) && image->readSectors(sector, count, buffer) ? 1 : 0;
}
int writeCard(std::uint32_t sector, std::uint32_t count, const void* buffer) {
  return ds::hw::lineAligned(buffer) && image->writeSectors(sector, count, buffer) ? 1 : 0;
}

const ds::hw::DldiInterface driver = [] {
  ds::hw::DldiInterface d{};
  d.readSectors = readCard;
  d.writeSectors = writeCard;
  return d;
}();

struct Volume {
  const char* name;
  std::vector<std::string> mkfs;  // the options that make it, before the image and its size
  std::uint32_t kib;              // large enough for the FAT type at that cluster size
};

struct Seen {
  ds::hw::DriverCounts writing;  // from the file's open to its last fwrite: the data alone
  ds::hw::DriverCounts closing;  // what the close added
};

// `total` bytes written by fwrite's way in pieces of `piece` bytes from a buffer at `offset`
// bytes past a cache line's start, to a fresh volume.
Seen writeThrough(const Volume& volume, std::size_t offset, std::size_t piece, std::size_t total) {
  std::filesystem::remove("card.img");
  std::vector<std::string> mkfs{"mkfs.fat"};
  mkfs.insert(mkfs.end(), volume.mkfs.begin(), volume.mkfs.end());
  mkfs.insert(mkfs.end(), {"-C", "card.img", std::to_string(volume.kib)});
  EXPECT_EQ(0, fattest::runTool(mkfs).status) << volume.name;
  fat::ImageFileDevice card("card.img");
  image = &card;
  ds::hw::DldiDevice device(driver);
  fat::FileSystem fs;
  EXPECT_EQ(fat::Error::None, fs.mount(device));
  device.setDataStart(fs.geometry().dataStart);
  storage::FileCalls calls;
  EXPECT_TRUE(calls.addDevice("fat", fs));

  // The buffer as the handheld's heap hands it out (offset 0) or as newlib-nano's own malloc
  // may (offset 8).
  std::unique_ptr<std::uint8_t, decltype(&std::free)> block(
      static_cast<std::uint8_t*>(std::aligned_alloc(ds::hw::kCacheLineBytes, piece + ds::hw::kCacheLineBytes)),
      &std::free);
  std::uint8_t* buffer = block.get() + offset;
  for (std::size_t i = 0; i < piece; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + 1);

  const int handle = calls.open("fat:/save.sav", O_WRONLY | O_CREAT | O_TRUNC);
  EXPECT_GE(handle, 0);
  const ds::hw::DriverCounts opened = device.counts();
  for (std::size_t at = 0; at < total; at += piece) {
    int error = 0;
    EXPECT_EQ(1u, calls.writeItems(handle, buffer, piece, 1, error)) << "at " << at;
  }
  const ds::hw::DriverCounts written = device.counts();
  EXPECT_EQ(0, calls.close(handle));
  const ds::hw::DriverCounts closed = device.counts();
  Seen seen{written, closed};
  seen.writing.dataCalls -= opened.dataCalls;
  seen.writing.dataSectors -= opened.dataSectors;
  seen.writing.metadataCalls -= opened.metadataCalls;
  seen.closing.dataCalls -= written.dataCalls;
  seen.closing.metadataCalls -= written.metadataCalls;
  EXPECT_EQ(fat::Error::None, fs.unmount());
  image = nullptr;
  return seen;
}

TEST(WritePath, DriverCallsPerAlignmentWriteSizeAndVolume) {
  const Volume volumes[] = {
      {"FAT16, 32 KiB clusters", {"-F", "16", "-s", "64"}, 256 * 1024},
      {"FAT32, 4 KiB clusters", {"-F", "32", "-s", "8"}, 300 * 1024},
      {"FAT32, 32 KiB clusters", {"-F", "32", "-s", "64"}, 2100 * 1024},
  };
  constexpr std::size_t kBounceSectors = 4;  // dldi_device.cpp's bounce buffer
  const struct {
    std::size_t piece;
    std::size_t total;  // 32 MiB as a ROM dump for the dump's own piece; enough to repeat for the others
  } writes[] = {{512, 4 << 20}, {1024, 4 << 20}, {4096, 4 << 20}, {128 * 1024, 32 << 20}};

  std::cout << "volume                  | align | fwrite   | data calls | sectors/call | metadata calls "
               "(writing, close)\n";
  ScratchDir scratch;
  for (const Volume& volume : volumes) {
    for (const std::size_t offset : {0, 8}) {
      for (const auto& w : writes) {
        SCOPED_TRACE(std::string(volume.name) + ", offset " + std::to_string(offset) + ", " +
                     std::to_string(w.piece) + " B");
        const Seen seen = writeThrough(volume, offset, w.piece, w.total);
        const std::size_t sectorsPerPiece = w.piece / fat::kSectorSize;
        // A buffer that starts a line goes to the driver whole: one call per fwrite, whatever
        // the clusters (the volume is fresh, so a piece's clusters follow one another). One
        // that does not goes through the bounce buffer, a few sectors a call.
        const std::size_t perCall = offset == 0 ? sectorsPerPiece : std::min(sectorsPerPiece, kBounceSectors);
        EXPECT_EQ(w.total / fat::kSectorSize, seen.writing.dataSectors);  // each sector once
        EXPECT_EQ(w.total / fat::kSectorSize / perCall, seen.writing.dataCalls);
        EXPECT_EQ(perCall, seen.writing.largestDataCall);
        std::printf("%-23s | %2zu/32 | %6zu B | %10u | %12.1f | %u, %u\n", volume.name, offset, w.piece,
                    seen.writing.dataCalls,
                    static_cast<double>(seen.writing.dataSectors) / seen.writing.dataCalls, seen.writing.metadataCalls,
                    seen.closing.metadataCalls);
      }
    }
  }
}

// The card's write calls as the simulated console's card sees them.
class CountingCard : public fat::BlockDevice {
 public:
  explicit CountingCard(sim::MemoryCard& card) : card_(card) {}
  std::uint32_t sectorCount() const override { return card_.sectorCount(); }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    return card_.readSectors(first, count, out);
  }
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    writes.push_back({first, count});
    return card_.writeSectors(first, count, in);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // first sector, count

 private:
  sim::MemoryCard& card_;
};

// The program's own dumps on the simulated console take the same way from fwrite down: each
// fwrite reaches its card as one call. On FAT16 the data region holds only file data (the root
// directory lies before it), so every call there is the dump's.
TEST(WritePath, TheProgramsDumpsReachTheSimulatedCardInWholeRuns) {
  const struct {
    const char* name;
    const char* backup;
    const char* keys;
    std::uint32_t calls, sectorsEach;
  } dumps[] = {
      {"SRAM", "sram", "a", 1, 128},                       // one fwrite of 64 KiB
      {"128 KiB flash", "flash128k", "down down a", 2, 128},  // one a bank
      {"ROM", "none", "down down down a", 256, 256},        // 32 MiB in 128 KiB pieces
  };
  constexpr std::uint32_t kCardSectors = 64 * 1024 * 2;  // 64 MiB: FAT16
  for (const auto& dump : dumps) {
    SCOPED_TRACE(dump.name);
    ScratchDir scratch;
    fattest::writeHostFile("game.gba", fattest::pattern(1 << 20, 7));
    ASSERT_EQ(0, fattest::runTool({"mkfs.fat", "-F", "16", "-C", "card.img", std::to_string(kCardSectors / 2)}).status);
    sim::MemoryCard card(kCardSectors);
    const fattest::Bytes formatted = fattest::readHostFile("card.img");
    ASSERT_TRUE(card.writeSectors(0, kCardSectors, formatted.data()));
    fat::FileSystem probe;
    ASSERT_EQ(fat::Error::None, probe.mount(card));
    const std::uint32_t dataStart = probe.geometry().dataStart;
    ASSERT_EQ(fat::Error::None, probe.unmount());

    sim::Console console;
    CountingCard counting(card);  // its record is on the console's heap: gone before the console
    console.clock().setLimit(sim::Clock::fromSeconds(60));
    console.slot().insert(sim::loadCartridge(std::filesystem::path("game.gba"), sim::parseBackupSpec(dump.backup)));
    console.storage().setFatCard(counting);
    console.storage().setProgramPath("fat:/slotcopy.nds");
    runner::scheduleKeys(runner::parseKeyScript(dump.keys).steps, console.keypad(), 1);
    const sim::RunResult result = console.run([] { slotcopy_main(); });
    console.storage().endProgram();
    ASSERT_EQ(sim::RunEnd::Halted, result.end) << result.fault;
    ASSERT_NE(std::string::npos, console.display().topText().find("Done.")) << console.display().topText();

    std::uint32_t calls = 0, wrong = 0;
    for (const auto& [first, count] : counting.writes) {
      if (first < dataStart) continue;
      ++calls;
      if (count != dump.sectorsEach) ++wrong;
    }
    EXPECT_EQ(dump.calls, calls);
    EXPECT_EQ(0u, wrong) << "data calls not of " << dump.sectorsEach << " sectors";
  }
}

}  // namespace

namespace ds::hw {
void cleanDataCache(const void*, std::size_t) {}
void invalidateDataCache(void*, std::size_t) {}
void cleanAndInvalidateDataCache(void*, std::size_t) {}
}  // namespace ds::hw
