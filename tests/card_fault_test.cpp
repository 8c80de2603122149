// The program on a card that fails it part way: a write refused in the data, in the FAT, in
// the directory, or the card pulled out when the copy is closed. Whatever fails, the user is
// told, and the save.sav already on the card is the one that stays. And slotsave's backup before
// a restore, on a card that lies, taking writes it does not keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_tools.h"
#include "key_script.h"
#include "program_entry.h"
#include "scratch_dir.h"
#include "sim/cartridge_loader.h"
#include "sim/console.h"
#include "sim/game_pak.h"
#include "sim/memory_card.h"
#include "slotsave_run.h"

namespace {

constexpr std::uint32_t kCardSectors = 64 * 1024 * 2;  // 64 MiB: FAT16, room for a ROM dump

// The card between the console and a MemoryCard: records each write call, and pulls the card
// out at a chosen one, so that it and every call after it fail.
class RecordingCard : public fat::BlockDevice {
 public:
  struct Write {
    std::uint32_t first, count;
  };
  explicit RecordingCard(sim::MemoryCard& card) : card_(card) {}
  std::uint32_t sectorCount() const override { return card_.sectorCount(); }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    return card_.readSectors(first, count, out);
  }
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    if (writes.size() == pullOutAt) card_.pullOut();
    writes.push_back({first, count});
    return card_.writeSectors(first, count, in);
  }
  std::vector<Write> writes;
  std::size_t pullOutAt = SIZE_MAX;  // index of the write call

 private:
  sim::MemoryCard& card_;
};

// Where a FAT16 volume keeps what, in sectors (its boot sector's fields).
struct Layout {
  std::uint32_t fatStart, rootStart, dataStart;
};

Layout layoutOf(sim::MemoryCard& card) {
  std::uint8_t boot[512];
  EXPECT_TRUE(card.readSectors(0, 1, boot));
  const auto u16 = [&](int at) { return static_cast<std::uint32_t>(boot[at] | boot[at + 1] << 8); };
  const std::uint32_t reserved = u16(14), fats = boot[16], rootEntries = u16(17), fatSectors = u16(22);
  const std::uint32_t root = reserved + fats * fatSectors;
  return {reserved, root, root + rootEntries * 32 / 512};
}

// A fresh FAT16 card made by mkfs.fat, holding an old save at its root (save.sav unless named).
void makeCard(sim::MemoryCard& card, const fattest::Bytes& oldSave, const std::string& name = "save.sav") {
  std::filesystem::remove("card.img");
  ASSERT_EQ(0, fattest::runTool({"mkfs.fat", "-F", "16", "-C", "card.img", std::to_string(kCardSectors / 2)}).status);
  fattest::writeHostFile("old.sav", oldSave);
  ASSERT_EQ(0, fattest::runTool({"mcopy", "-i", "card.img", "old.sav", "::/" + name}).status);
  const fattest::Bytes image = fattest::readHostFile("card.img");
  for (std::uint32_t s = 0; s < image.size() / 512; ++s) ASSERT_TRUE(card.writeSectors(s, 1, image.data() + 512 * s));
}

struct RunSeen {
  std::string top;
  std::vector<RecordingCard::Write> writes;
};

// One run of the program picking the menu entry with `keys`, the card failing as `arm` says.
RunSeen runProgram(sim::MemoryCard& card, const char* backup, const char* keys,
               const std::function<void(RecordingCard&)>& arm) {
  sim::Console console;
  console.clock().setLimit(sim::Clock::fromSeconds(30));
  console.slot().insert(sim::loadCartridge(std::filesystem::path("game.gba"), sim::parseBackupSpec(backup)));
  RecordingCard recording(card);
  arm(recording);
  console.storage().setFatCard(recording);
  console.storage().setProgramPath("fat:/slotcopy.nds");
  runner::scheduleKeys(runner::parseKeyScript(keys).steps, console.keypad(), 1);
  const sim::RunResult result = console.run([] { slotcopy_main(); });
  console.storage().endProgram();
  EXPECT_EQ(sim::RunEnd::Halted, result.end) << result.fault;
  return {console.display().topText(), recording.writes};
}

std::vector<std::string> rootNames(sim::MemoryCard& card) {
  EXPECT_TRUE(card.saveImage("after.img"));
  const fattest::ToolResult listing = fattest::runTool({"mdir", "-b", "-i", "after.img", "::/"});
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < listing.output.size()) {
    std::size_t end = listing.output.find('\n', at);
    if (end == std::string::npos) end = listing.output.size();
    std::string line = listing.output.substr(at, end - at);
    if (!line.empty()) names.push_back(line.substr(line.rfind('/') + 1));
    at = end + 1;
  }
  return names;
}

fattest::Bytes savedOnCard(sim::MemoryCard& card) {
  EXPECT_TRUE(card.saveImage("after.img"));
  std::filesystem::remove("read.sav");
  fattest::runTool({"mcopy", "-n", "-i", "after.img", "::/save.sav", "read.sav"});
  return std::filesystem::exists("read.sav") ? fattest::readHostFile("read.sav") : fattest::Bytes{};
}

enum class Where { Data, Fat, Directory, Close };

struct Kind {
  const char* name;
  const char* backup;
  const char* keys;
};

TEST(CardFaults, AFailedWriteKeepsTheOldSaveAndSaysSo) {
  const Kind kinds[] = {
      {"SRAM", "sram", "a"},
      {"128 KiB flash", "flash128k", "down down a"},
      {"ROM", "none", "down down down a"},
  };
  const struct {
    const char* what;
    Where where;
  } faults[] = {
      {"every data write, from the copy's first sector on", Where::Data},
      {"every FAT write", Where::Fat},
      {"every directory write", Where::Directory},
      // Pulled out once every byte of the copy is on the card: what fails is the close (the
      // FAT and the directory entry), and the card then takes no remove either.
      {"the card pulled out at the close", Where::Close},
  };
  for (const Kind& kind : kinds) {
    ScratchDir scratch;
    fattest::writeHostFile("game.gba", fattest::pattern(1 << 20, 7));
    const fattest::Bytes oldSave = fattest::pattern(20000, 3);

    // A clean run first: where each kind of write falls in this copy.
    sim::MemoryCard clean(kCardSectors);
    makeCard(clean, oldSave);
    const Layout layout = layoutOf(clean);
    const RunSeen reference = runProgram(clean, kind.backup, kind.keys, [](RecordingCard&) {});
    ASSERT_NE(std::string::npos, reference.top.find("Done.")) << kind.name << "\n" << reference.top;
    std::size_t firstData = SIZE_MAX, lastData = 0, firstFat = SIZE_MAX, firstDirectory = SIZE_MAX;
    for (std::size_t i = 0; i < reference.writes.size(); ++i) {
      const std::uint32_t s = reference.writes[i].first;
      if (s >= layout.dataStart) {
        firstData = std::min(firstData, i);
        lastData = i;
      } else if (s >= layout.rootStart) {
        firstDirectory = std::min(firstDirectory, i);
      } else if (s >= layout.fatStart) {
        firstFat = std::min(firstFat, i);
      }
    }
    ASSERT_NE(SIZE_MAX, firstData);
    ASSERT_NE(SIZE_MAX, firstFat);
    ASSERT_NE(SIZE_MAX, firstDirectory);
    ASSERT_LT(lastData + 1, reference.writes.size()) << "the close writes nothing";

    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(kind.name) + ", " + fault.what);
      sim::MemoryCard card(kCardSectors);
      makeCard(card, oldSave);
      std::size_t failing = 0;
      switch (fault.where) {
        case Where::Data: failing = firstData; break;
        case Where::Fat: failing = firstFat; break;
        case Where::Directory: failing = firstDirectory; break;
        case Where::Close: failing = lastData + 1; break;
      }
      const RunSeen run = runProgram(card, kind.backup, kind.keys, [&](RecordingCard& r) {
        // Bad sectors: a write that failed once and is made again fails again.
        switch (fault.where) {
          case Where::Data: card.failWritesFrom(reference.writes[failing].first); break;
          case Where::Fat: card.failWritesFrom(layout.fatStart, layout.rootStart); break;
          case Where::Directory: card.failWritesFrom(layout.rootStart, layout.dataStart); break;
          case Where::Close: r.pullOutAt = failing; break;
        }
      });
      // Before the first data write the copy is being created; after it, being written.
      const char* message = failing < firstData ? "Unable to create save.sav." : "Write failed. Card full?";
      EXPECT_NE(std::string::npos, run.top.find(message)) << run.top;
      EXPECT_EQ(std::string::npos, run.top.find("Done.")) << run.top;

      card.noFaults();  // back in the slot, to be read
      EXPECT_EQ(oldSave, savedOnCard(card));
      // save.tmp is removed where the card still takes a remove: with its FAT and directory.
      if (fault.where == Where::Data) {
        EXPECT_EQ(std::vector<std::string>{"save.sav"}, rootNames(card));
      }
    }
  }
}

// A counterfeit or worn-out card takes the backup's data, says it is written, and keeps none
// of it. Only reading the backup back tells, and then the cartridge must not be written: its
// save would be gone with no copy anywhere.
TEST(CardFaults, ABackupOnACardThatKeepsNoDataStopsTheRestoreBeforeTheCartridge) {
  ScratchDir scratch;
  const fattest::Bytes onCartridge = fattest::pattern(32 * 1024, 20);
  fattest::writeHostFile("cart.sav", onCartridge);
  writeBytes("game.gba", slotsave_test::makeRom(64 * 1024, "LIAR", "SRAM_V113"));
  sim::MemoryCard card(kCardSectors);
  makeCard(card, fattest::pattern(32 * 1024, 21), "LIAR.sav");  // the save to restore
  card.keepNothingFrom(layoutOf(card).dataStart);                 // FAT and directory writes still land

  sim::Console console;
  console.clock().setLimit(sim::Clock::fromSeconds(30));
  console.slot().insert(sim::loadCartridge(scratch.path() / "game.gba", sim::parseBackupSpec("sram:cart.sav")));
  console.storage().setFatCard(card);
  console.storage().setProgramPath("fat:/slotsave.nds");
  // "Restore LIAR.sav" and nothing more: the question comes only after a good backup, and an A
  // once the menu is back would start another action.
  runner::scheduleKeys(runner::parseKeyScript(slotsave_test::kRestore).steps, console.keypad(), 1);
  const sim::RunResult result = console.run([] { slotsave_main(); });
  console.storage().endProgram();
  EXPECT_NE(sim::RunEnd::Fault, result.end) << result.fault;

  const std::string top = console.display().topText();
  EXPECT_NE(std::string::npos, top.find("Backup did not read back.")) << top;
  EXPECT_NE(std::string::npos, top.find("Nothing was written.")) << top;
  const auto* pak = static_cast<const sim::GamePak*>(console.slot().cartridge());
  const auto chip = pak->backup()->contents();
  EXPECT_EQ(onCartridge, fattest::Bytes(chip.begin(), chip.end())) << "the cartridge was written";
  card.noFaults();
  for (const std::string& name : rootNames(card)) {
    EXPECT_TRUE(name == "LIAR.sav" || name == "slotsave.log") << name << ": a backup that holds nothing is left";
  }
}

}  // namespace
