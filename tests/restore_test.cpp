// slotsave's restore on the simulated console, through the runner as a person would start it: what
// each kind of cartridge and size of save.sav leads to, the refusals that leave the cartridge
// as it was, the backup taken first, the confirmation, the faults a worn chip shows, a full
// card and a power cut at any moment.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "scratch_dir.h"
#include "session.h"
#include "sim/display.h"
#include "sim/flash_chip.h"
#include "sim/game_pak.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using sim::FlashChip;

constexpr std::size_t k32K = 32 * 1024;
constexpr std::size_t k64K = 64 * 1024;
constexpr std::size_t k128K = 128 * 1024;

// Menu picks, with time for the backup before the confirming A.
constexpr const char* kPickSram = "a";
constexpr const char* kPickFlash64 = "down a";
constexpr const char* kPickFlash128 = "down down a";

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string confirmAfter(const char* pick) { return std::string(pick) + " 60 a"; }

// What a run leaves.
struct Restore {
  runner::ExitStatus status;
  double seconds;
  std::vector<std::string> top;
  Bytes chip;                          // the backup chip's contents afterwards
  std::optional<Bytes> backup;         // backup-001.sav, if the card has one
  std::string cardDamage;              // fsck.fat's complaints
  std::uint64_t erasedSectors = 0;
  std::uint64_t programmedBytes = 0;
  bool flashBusy = false;

  bool says(const std::string& line) const { return std::find(top.begin(), top.end(), line) != top.end(); }
};

struct Setup {
  std::string kind;                    // the runner's --backup kind, or "" for an empty slot
  Bytes contents;                      // the chip's, when it has any
  std::optional<Bytes> save;           // save.sav on the card
  std::string keys;
  double maxSeconds = 60;
  std::function<void(FlashChip&)> prepare = nullptr;  // faults
  std::function<void(runner::Options&)> options = nullptr;
};

Restore restore(const Setup& s) {
  ScratchDir dir;
  fs::create_directory("card");
  if (s.save) writeBytes("card/save.sav", *s.save);
  runner::Options options;
  options.program = runner::Program::Save;
  options.path = "fat:/slotsave.nds";
  if (s.kind.empty()) {
    options.noCart = true;
  } else if (s.contents.empty()) {
    options.backup = s.kind;
  } else {
    writeBytes("old.sav", s.contents);
    options.backup = s.kind + ":" + (dir.path() / "old.sav").string();
  }
  options.storage = dir.path() / "card";
  options.keys = s.keys;
  options.maxSeconds = s.maxSeconds;
  if (s.options) s.options(options);

  runner::Session session(options);
  auto* pak = static_cast<sim::GamePak*>(session.console().slot().cartridge());
  auto* flash = pak ? dynamic_cast<FlashChip*>(pak->backup()) : nullptr;
  if (flash && s.prepare) s.prepare(*flash);
  const sim::RunResult result = session.run();
  session.writeOutputs();

  Restore r{runner::exitStatusOf(result), sim::Clock::toSeconds(result.cycles),
            session.console().display().lines(sim::Screen::Top), {}, {}, {}};
  if (pak && pak->backup()) r.chip.assign(pak->backup()->contents().begin(), pak->backup()->contents().end());
  if (fs::exists("card/backup-001.sav")) r.backup = readBytes("card/backup-001.sav");
  const fattest::ToolResult fsck = fattest::runTool({"fsck.fat", "-n", session.imageOf("fat").string()});
  if (fsck.status != 0) r.cardDamage = fsck.output;
  if (flash) {
    r.erasedSectors = flash->erasedSectors();
    r.programmedBytes = flash->programmedBytes();
    r.flashBusy = flash->state() == FlashChip::State::Busy;
  }
  return r;
}

enum class Outcome {
  Restored,   // backup taken, the file written and verified
  WrongSize,  // the file does not fit the pick: nothing touched
  Refused,    // the chip is not what the pick needs: nothing written
};

TEST(Restore, EachCartridgeKindAndFileSizeEndsAsExpected) {
  struct Case {
    const char* kind;     // --backup, "" for an empty slot
    std::size_t chipBytes;
    const char* pick;
    Bytes save;
    Outcome outcome;
    const char* line;     // the line that says so
  };
  const Bytes s32 = noise(k32K, 1), s64 = noise(k64K, 2), s128 = noise(k128K, 3);
  const Case cases[] = {
      // SRAM and FRAM: 32 KiB, or a 64 KiB copy of the window that shows them twice.
      {"sram", k32K, kPickSram, s32, Outcome::Restored, "Done. Verified."},
      {"fram", k32K, kPickSram, s32, Outcome::Restored, "Done. Verified."},
      {"sram", k32K, kPickSram, s32 + s32, Outcome::Restored, "Done. Verified."},
      {"sram", k32K, kPickSram, s64, Outcome::Refused, "save.sav's halves differ: too"},
      {"sram", k32K, kPickSram, noise(k32K + 1, 4), Outcome::WrongSize, "32768 or 65536 bytes."},
      {"sram", k32K, kPickFlash64, s64, Outcome::Refused, "No flash chip answers."},
      {"fram", k32K, kPickFlash128, s128, Outcome::Refused, "No flash chip answers."},
      // Every flash chip modelled, picked right and wrong.
      {"flash64k", k64K, kPickFlash64, s64, Outcome::Restored, "Done. Verified."},
      {"flash64k-sst", k64K, kPickFlash64, s64, Outcome::Restored, "Done. Verified."},
      {"flash64k-macronix", k64K, kPickFlash64, s64, Outcome::Restored, "Done. Verified."},
      {"flash64k-atmel", k64K, kPickFlash64, s64, Outcome::Restored, "Done. Verified."},
      {"flash128k", k128K, kPickFlash128, s128, Outcome::Restored, "Done. Verified."},
      {"flash128k-macronix", k128K, kPickFlash128, s128, Outcome::Restored, "Done. Verified."},
      {"flash64k", k64K, kPickSram, s32, Outcome::Refused, "No SRAM/FRAM: a test write"},
      {"flash64k-atmel", k64K, kPickSram, s64, Outcome::Refused, "No SRAM/FRAM: a test write"},
      {"flash64k-macronix", k64K, kPickFlash128, s128, Outcome::Refused, "Found Macronix 64KB flash,"},
      {"flash128k", k128K, kPickFlash64, s64, Outcome::Refused, "Found Sanyo 128KB flash,"},
      {"flash128k-macronix", k128K, kPickFlash64, s64, Outcome::Refused, "Found Macronix 128KB flash,"},
      {"flash128k", k128K, kPickSram, s32, Outcome::Refused, "No SRAM/FRAM: a test write"},
      {"flash64k", k64K, kPickFlash64, s128, Outcome::WrongSize, "65536 bytes."},
      {"flash128k", k128K, kPickFlash128, s64, Outcome::WrongSize, "131072 bytes."},
      {"flash128k", k128K, kPickFlash128, Bytes{}, Outcome::WrongSize, "131072 bytes."},
      // An EEPROM game, a cartridge with no backup chip and an empty slot: nothing on the window.
      {"eeprom", 8192, kPickSram, s32, Outcome::Refused, "No SRAM/FRAM: a test write"},
      {"eeprom", 8192, kPickFlash64, s64, Outcome::Refused, "No flash chip answers."},
      {"none", 0, kPickFlash128, s128, Outcome::Refused, "No flash chip answers."},
      {"", 0, kPickSram, s32, Outcome::Refused, "No SRAM/FRAM: a test write"},
      {"", 0, kPickFlash64, s64, Outcome::Refused, "No flash chip answers."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (*c.kind ? c.kind : "empty slot") << ", " << c.pick << ", " << c.save.size()
                                    << " bytes");
    const Bytes before = c.chipBytes ? noise(c.chipBytes, 99) : Bytes{};
    const Restore r = restore({c.kind, before, c.save, confirmAfter(c.pick)});
    EXPECT_EQ(r.status, runner::kHalted);
    EXPECT_TRUE(r.says(c.line)) << testing::PrintToString(r.top);
    EXPECT_EQ(r.cardDamage, "");
    if (c.outcome == Outcome::Restored) {
      EXPECT_EQ(r.chip, Bytes(c.save.begin(), c.save.begin() + static_cast<long>(c.chipBytes)));
      EXPECT_EQ(r.backup, before) << "the backup holds the old save";
      EXPECT_TRUE(r.says("Backup: backup-001.sav"));
    } else {
      EXPECT_EQ(r.chip, before) << "the cartridge is byte-identical";
      EXPECT_EQ(r.backup, std::nullopt);
      EXPECT_TRUE(r.says("Nothing was written."));
    }
  }
}

TEST(Restore, WithoutSaveSavItSaysSoAndTouchesNothing) {
  const Bytes before = noise(k32K, 5);
  const Restore r = restore({"sram", before, std::nullopt, confirmAfter(kPickSram)});
  EXPECT_EQ(r.top[0], "No save.sav to restore here.");
  EXPECT_EQ(r.chip, before);
}

TEST(Restore, WritesOnlyOnAFreshAAndBCancels) {
  const Bytes before = noise(k64K, 6), save = noise(k64K, 7);
  struct Case {
    const char* name;
    std::string keys;
    bool written;
  };
  const Case cases[] = {
      {"A held on from the menu", "down a:200", false},
      {"B", "down a 60 b", false},
      {"A, B and then A again", "down a 60 b 30 a", false},
      {"a fresh A", "down a 60 a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Restore r = restore({"flash64k", before, save, c.keys, 10});
    EXPECT_EQ(r.chip, c.written ? save : before);
    EXPECT_EQ(r.backup, before) << "the backup is taken before the question";
    EXPECT_TRUE(r.says("A: write   B: cancel"));
  }
}

TEST(Restore, SkipsSectorsAndPagesThatAlreadyHoldTheSave) {
  struct Case {
    const char* kind;
    std::size_t bytes;
    const char* pick;
    std::uint64_t erased;  // sectors (Atmel: pages) erased for one byte changed
  };
  const Case cases[] = {
      {"flash64k", k64K, kPickFlash64, 1},
      {"flash64k-atmel", k64K, kPickFlash64, 1},
      {"flash128k", k128K, kPickFlash128, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Bytes before = noise(c.bytes, 8);
    Bytes save = before;
    save[c.bytes - 0x1234] ^= 0x01;  // in bank 1 on a 128 KiB chip
    const Restore changed = restore({c.kind, before, save, confirmAfter(c.pick)});
    EXPECT_TRUE(changed.says("Done. Verified."));
    EXPECT_EQ(changed.chip, save);
    EXPECT_EQ(changed.erasedSectors, c.erased);
    const Restore same = restore({c.kind, before, before, confirmAfter(c.pick)});
    EXPECT_TRUE(same.says("Done. Verified."));
    EXPECT_EQ(same.erasedSectors, 0u);
    EXPECT_EQ(same.programmedBytes, 0u);
  }
}

TEST(Restore, AFaultyChipStopsAtTheOffsetAndKeepsTheBackup) {
  struct Case {
    const char* kind;
    const char* pick;
    std::size_t chipBytes;
    std::size_t saveBytes;
    std::function<void(FlashChip::Faults&)> fault;
    const char* line;
  };
  const Case cases[] = {
      {"flash64k", kPickFlash64, k64K, k64K, [](auto& f) { f.sectorNeverErased = 0x3000; }, "Time-out at 0x03000."},
      {"flash64k-sst", kPickFlash64, k64K, k64K, [](auto& f) { f.byteNeverProgrammed = 0x4321; }, "Time-out at 0x04321."},
      {"flash64k-macronix", kPickFlash64, k64K, k64K, [](auto& f) { f.sectorNeverErased = 0xF000; }, "Time-out at 0x0F000."},
      {"flash128k-macronix", kPickFlash128, k128K, k128K, [](auto& f) { f.byteNeverProgrammed = 0x1A000; },
       "Time-out at 0x1A000."},
      {"flash128k", kPickFlash128, k128K, k128K, [](auto& f) { f.sectorNeverErased = 0x10000; }, "Time-out at 0x10000."},
      {"flash64k-atmel", kPickFlash64, k64K, k64K, [](auto& f) { f.sectorNeverErased = 0x0200; }, "Time-out at 0x0027F."},
      // A 64 KiB chip that says it is a 128 KiB one: bank 1's data lands on bank 0.
      {"flash64k", kPickFlash128, k64K, k128K, [](auto& f) { f.answersAs = FlashChip::kId128K; }, "Mismatch at 0x00000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Bytes before = noise(c.chipBytes, 10);
    const Bytes save = noise(c.saveBytes, 11);
    const Restore r = restore({c.kind, before, save, confirmAfter(c.pick), 60, [&](FlashChip& chip) {
                                 FlashChip::Faults faults;
                                 c.fault(faults);
                                 chip.setFaults(faults);
                               }});
    EXPECT_TRUE(r.says(c.line)) << testing::PrintToString(r.top);
    EXPECT_TRUE(r.says("The cartridge may now hold"));
    EXPECT_TRUE(r.says("a partly written save."));
    // The chip that claims 128 KiB is read twice over: its bank select does nothing.
    EXPECT_EQ(r.backup, c.saveBytes == c.chipBytes ? before : before + before) << "the backup is whole";
    EXPECT_FALSE(r.flashBusy) << "a Macronix chip is told to terminate";
    EXPECT_EQ(r.cardDamage, "");
  }
  // An ID no one knows: refused before anything is written.
  const Bytes before = noise(k64K, 12);
  const Restore unknown = restore({"flash64k", before, noise(k64K, 13), confirmAfter(kPickFlash64), 60, [](FlashChip& chip) {
                                     FlashChip::Faults faults;
                                     faults.answersAs = FlashChip::Id{0x12, 0x34};
                                     chip.setFaults(faults);
                                   }});
  EXPECT_TRUE(unknown.says("Unknown flash chip, ID 12 34."));
  EXPECT_EQ(unknown.chip, before);
  EXPECT_EQ(unknown.backup, std::nullopt);
}

TEST(Restore, AFullCardStopsTheBackupAndTheCartridgeIsUntouched) {
  const Bytes before = noise(k32K, 14);
  const Restore r = restore({"sram", before, noise(k32K, 15), confirmAfter(kPickSram), 60, {}, [](runner::Options& o) {
                               writeBytes(o.storage.value() / "filler.bin", Bytes(4010 * 1024, 0));
                               o.cardSize = 4u << 20;
                             }});
  EXPECT_TRUE(r.says("Backup failed. Card full?")) << testing::PrintToString(r.top);
  EXPECT_TRUE(r.says("Nothing was written."));
  EXPECT_EQ(r.chip, before);
  EXPECT_EQ(r.backup, std::nullopt) << "no partial backup is left";
  EXPECT_EQ(r.cardDamage, "");
}

TEST(Restore, APowerCutAnywhereLeavesTheCartridgeOrTheBackup) {
  const Bytes before = noise(k128K, 16), save = noise(k128K, 17);
  const Restore whole = restore({"flash128k", before, save, confirmAfter(kPickFlash128)});
  ASSERT_TRUE(whole.says("Done. Verified."));
  constexpr int kCuts = 12;
  for (int i = 1; i < kCuts; ++i) {
    const double cut = whole.seconds * i / kCuts;
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " s");
    const Restore r = restore({"flash128k", before, save, confirmAfter(kPickFlash128), cut});
    EXPECT_EQ(r.status, runner::kTimeLimit);
    if (r.says("Backup verified.")) {
      EXPECT_EQ(r.backup, before) << "once verified, the backup is on the card";
    } else {
      EXPECT_EQ(r.chip, before) << "before that, the cartridge is untouched";
    }
    EXPECT_EQ(r.cardDamage, "");
  }
}

}  // namespace
