// slotsave's restore on the simulated console, through the runner as a person would start it:
// what each kind of cartridge and size of CODE.sav leads to, the refusals that leave the
// cartridge as it was, the backup taken first under the never-replace rule, the confirmation,
// the faults a worn chip shows, a full card and a power cut at any moment.
#include <gtest/gtest.h>

#include "sim/cartridge_loader.h"
#include "slotsave_run.h"

namespace slotsave_test {
namespace {

using sim::FlashChip;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "Pick the save kind", the kind (its place in that menu), then "Restore CODE.sav".
std::string pickAndRestore(int kind) {
  std::string keys = std::string(kPickKind) + " 10";
  for (int i = 0; i < kind; ++i) keys += " down";
  return keys + " a 10 down a";
}
constexpr int kSram = 0, kFlash64 = 1, kFlash128 = 2, kEeprom512 = 3;

std::string confirmAfter(const std::string& pick) { return pick + " 120 a"; }

// The ROM of the cartridges here: it names no kind, so that only the pick counts.
Bytes plainRom() { return makeRom(64 * 1024, "REST"); }

FlashChip* flashOf(sim::GamePak& pak) { return dynamic_cast<FlashChip*>(pak.backup()); }

// A run's preparation that gives the cartridge's flash chip the faults `set` makes.
std::function<void(sim::GamePak&)> withFlashFaults(std::function<void(FlashChip::Faults&)> set) {
  return [set = std::move(set)](sim::GamePak& pak) {
    FlashChip::Faults faults;
    set(faults);
    flashOf(pak)->setFaults(faults);
  };
}

enum class Result {
  Restored,   // backup taken, the file written and verified
  WrongSize,  // the file does not fit the pick: nothing touched
  Refused,    // the chip is not what the pick needs: nothing written
};

// A restore of CODE.sav, of a size, onto a kind of cartridge picked as a kind.
struct KindCase {
  std::string kind;     // --backup, "" for an empty slot
  std::size_t chipBytes;
  int pick;
  Bytes save;
  Result result;
  const char* line;     // the line that says so
};

std::vector<KindCase> kindCases() {
  const Bytes s32 = noise(k32K, 1), s64 = noise(k64K, 2), s128 = noise(k128K, 3);
  return {
      // SRAM and FRAM: 32 KiB, or a 64 KiB copy of the window that shows them twice.
      {"sram", k32K, kSram, s32, Result::Restored, "Done. Verified."},
      {"fram", k32K, kSram, s32, Result::Restored, "Done. Verified."},
      {"sram", k32K, kSram, s32 + s32, Result::Restored, "Done. Verified."},
      {"sram", k32K, kSram, s64, Result::Refused, "The file's halves differ: too"},
      {"sram", k32K, kSram, noise(k32K + 3000, 4), Result::WrongSize, "32768 or 65536 bytes."},
      // A few bytes past a size: an emulator's trailer, whose cure the screen names.
      {"sram", k32K, kSram, noise(k32K + 1, 4), Result::WrongSize, "1 byte too many: an"},
      {"sram", k32K, kSram, noise(k64K + 16, 4), Result::WrongSize, "16 bytes too many: an"},
      {"flash128k", k128K, kFlash128, noise(k128K + 512, 4), Result::WrongSize, "512 bytes too many: an"},
      {"flash128k", k128K, kFlash128, noise(k128K + 513, 4), Result::WrongSize, "131072 bytes."},
      {"sram", k32K, kFlash64, s64, Result::Refused, "No flash chip answers."},
      {"fram", k32K, kFlash128, s128, Result::Refused, "No flash chip answers."},
      // Every flash chip modelled, picked right and wrong.
      {"flash64k", k64K, kFlash64, s64, Result::Restored, "Done. Verified."},
      {"flash64k-sst", k64K, kFlash64, s64, Result::Restored, "Done. Verified."},
      {"flash64k-macronix", k64K, kFlash64, s64, Result::Restored, "Done. Verified."},
      {"flash64k-atmel", k64K, kFlash64, s64, Result::Restored, "Done. Verified."},
      {"flash128k", k128K, kFlash128, s128, Result::Restored, "Done. Verified."},
      {"flash128k-macronix", k128K, kFlash128, s128, Result::Restored, "Done. Verified."},
      {"flash64k", k64K, kSram, s32, Result::Refused, "No SRAM/FRAM: a test write"},
      {"flash64k-atmel", k64K, kSram, s64, Result::Refused, "No SRAM/FRAM: a test write"},
      {"flash64k-macronix", k64K, kFlash128, s128, Result::Refused, "Found Macronix 64KB flash,"},
      {"flash128k", k128K, kFlash64, s64, Result::Refused, "Found Sanyo 128KB flash,"},
      {"flash128k-macronix", k128K, kFlash64, s64, Result::Refused, "Found Macronix 128KB flash,"},
      {"flash128k", k128K, kSram, s32, Result::Refused, "No SRAM/FRAM: a test write"},
      {"flash64k", k64K, kFlash64, s128, Result::WrongSize, "65536 bytes."},
      {"flash128k", k128K, kFlash128, s64, Result::WrongSize, "131072 bytes."},
      {"flash128k", k128K, kFlash128, Bytes{}, Result::WrongSize, "131072 bytes."},
      // An EEPROM game and a cartridge with no backup chip: nothing on the window.
      {"eeprom", 8192, kSram, s32, Result::Refused, "No SRAM/FRAM: a test write"},
      {"eeprom", 8192, kFlash64, s64, Result::Refused, "No flash chip answers."},
      {"none", 0, kFlash128, s128, Result::Refused, "No flash chip answers."},
  };
}

TEST(Restore, EachCartridgeKindAndFileSizeEndsAsExpected) {
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(testing::Message() << c.kind << ", pick " << c.pick << ", " << c.save.size() << " bytes");
    const Bytes before = c.chipBytes ? noise(c.chipBytes, 99) : Bytes{};
    // Only a restore that gets to its question is answered: another A would start a backup.
    const std::string keys = c.result == Result::Restored ? confirmAfter(pickAndRestore(c.pick)) : pickAndRestore(c.pick);
    const Outcome r = runSlotsave({plainRom(), c.kind, before, {{"REST.sav", c.save}}, keys, 30});
    EXPECT_TRUE(r.says(c.line)) << testing::PrintToString(r.top);
    EXPECT_EQ(r.cardDamage, "");
    EXPECT_EQ(r.file("REST.sav"), c.save) << "the file restored is untouched";
    if (c.result == Result::WrongSize) {
      EXPECT_EQ(r.saysPart("too many: an"), std::string(c.line).find("too many") != std::string::npos);
    }
    if (c.result == Result::Restored) {
      EXPECT_EQ(r.chip, Bytes(c.save.begin(), c.save.begin() + static_cast<long>(c.chipBytes)));
      EXPECT_EQ(r.file("REST-2.sav"), before) << "the backup holds the old save";
      EXPECT_TRUE(r.says("Backup: REST-2.sav"));
      EXPECT_TRUE(r.says("Backup verified."));
    } else {
      EXPECT_EQ(r.chip, before) << "the cartridge is byte-identical";
      EXPECT_FALSE(r.file("REST-2.sav"));
      EXPECT_TRUE(r.says("Nothing was written."));
    }
  }
}

// Every flash chip slotsave knows (gba/flash.h) is one the simulated console has: a --backup kind
// loads a chip that answers with its ID, holds its size, and is busy for no longer than its
// time-outs allow; and it is one the table above restores onto. A chip added to gba/flash.h alone
// fails here, not in a review.
TEST(Restore, EveryFlashChipIsSimulatedAndRestoredOnto) {
  const std::vector<KindCase> cases = kindCases();
  for (const gba::flash::Chip& chip : gba::flash::kChips) {
    SCOPED_TRACE(testing::Message() << chip.maker << ' ' << chip.banks * 64 << " KiB");
    const std::optional<std::string_view> kind = sim::flashKind(chip.id);
    ASSERT_TRUE(kind) << "no row of kKinds (platform/sim/cartridge_loader.cpp) is this chip";
    const auto pak = sim::loadCartridge(std::nullopt, sim::parseBackupSpec(*kind));
    const auto* flash = dynamic_cast<const FlashChip*>(pak->backup());
    ASSERT_NE(flash, nullptr) << *kind;
    EXPECT_EQ(flash->id(), chip.id) << *kind;
    EXPECT_EQ(flash->contents().size(), chip.bytes()) << *kind;
    const FlashChip::Timing typical = flash->typical(), longest = flash->maximum();
    EXPECT_LE(typical.program, longest.program) << "FlashChip::typical() (platform/sim/flash_chip.cpp)";
    EXPECT_LE(typical.sectorErase, longest.sectorErase) << "FlashChip::typical()";
    EXPECT_LE(typical.chipErase, longest.chipErase) << "FlashChip::typical()";
    EXPECT_LE(typical.pageWrite, longest.pageWrite) << "FlashChip::typical()";
    EXPECT_TRUE(std::ranges::any_of(cases, [&](const KindCase& c) { return c.kind == *kind && c.result == Result::Restored; }))
        << "no restore onto " << *kind << " in kindCases()";
  }
}

// From the main menu the kind is the one found; the input is CODE.sav, never save.sav.
TEST(Restore, TheInputIsTheGamesOwnFile) {
  const Bytes before = noise(k128K, 5), save = noise(k128K, 6);
  const Bytes rom = makeRom(64 * 1024, "REST", "FLASH1M_V103");
  const Outcome byCode = runSlotsave({rom, "flash128k", before, {{"REST.sav", save}, {"save.sav", before}}, confirmAfter(kRestore)});
  EXPECT_TRUE(byCode.says("Done. Verified.")) << testing::PrintToString(byCode.top);
  EXPECT_EQ(byCode.chip, save);
  EXPECT_EQ(byCode.file("REST-2.sav"), before);

  const Outcome none = runSlotsave({rom, "flash128k", before, {{"save.sav", save}}, kRestore});
  EXPECT_TRUE(none.says("No REST.sav to restore here.")) << testing::PrintToString(none.top);
  EXPECT_TRUE(none.says("Nothing was written."));
  EXPECT_EQ(none.chip, before);
  EXPECT_EQ(none.file("save.sav"), save);
  EXPECT_EQ(none.files.size(), 2u) << "save.sav and the log";
}

TEST(Restore, AFileTheChipAlreadyHoldsErasesNothing) {
  const Bytes save = noise(k64K, 7);
  const Outcome r = runSlotsave({makeRom(64 * 1024, "REST", "FLASH512_V131"), "flash64k", save, {{"REST.sav", save}},
                                 kRestore});
  EXPECT_TRUE(r.says("REST.sav is already on")) << testing::PrintToString(r.top);
  EXPECT_EQ(r.erasedSectors, 0u);
  EXPECT_EQ(r.programmedBytes, 0u);
  EXPECT_EQ(r.chip, save);
  EXPECT_FALSE(r.file("REST-2.sav")) << "no backup is needed";
}

TEST(Restore, EepromIsNeverWritten) {
  // FADE is a 512-byte EEPROM game. The main menu's third entry stays in its place and says it
  // is not there: A on it does nothing. The pick of "512byte EEPROM" and its restore is refused.
  const Bytes chip = noise(512, 8), file = noise(512, 9);
  const Bytes rom = makeRom(64 * 1024, "FADE", "EEPROM_V124");
  const Outcome main = runSlotsave({rom, "eeprom", chip, {{"FADE.sav", file}}, kRestore});
  EXPECT_EQ(main.highlighted, "(Restore: not for EEPROM)");
  EXPECT_FALSE(main.saysPart("Restore")) << testing::PrintToString(main.top);
  EXPECT_EQ(main.files.size(), 1u) << "FADE.sav only: nothing ran";

  const Outcome picked = runSlotsave({rom, "eeprom", chip, {{"FADE.sav", file}}, pickAndRestore(kEeprom512)});
  EXPECT_TRUE(picked.says("EEPROM saves are not restored:")) << testing::PrintToString(picked.top);
  EXPECT_TRUE(picked.says("Nothing was written."));
  for (const Outcome* r : {&main, &picked}) {
    EXPECT_EQ(r->chip, chip);
    EXPECT_EQ(r->file("FADE.sav"), file);
  }
}

TEST(Restore, WritesOnlyOnAFreshAAndBCancels) {
  const Bytes before = noise(k64K, 6), save = noise(k64K, 7);
  struct Case {
    const char* name;
    std::string keys;
    bool written;
    const char* line;  // the last thing the screen says
  };
  const std::string pick = pickAndRestore(kFlash64);
  const Case cases[] = {
      {"A held on from the menu", pick + ":200", false, "A: write   B: cancel"},
      {"B", pick + " 120 b", false, "Cancelled."},
      // The message stays: that A only brings the menu back.
      {"B and then A again", pick + " 120 b 30 a", false, "Cancelled."},
      {"a fresh A", pick + " 120 a", true, "Done. Verified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = runSlotsave({plainRom(), "flash64k", before, {{"REST.sav", save}}, c.keys, 10});
    EXPECT_EQ(r.chip, c.written ? save : before);
    EXPECT_EQ(r.file("REST-2.sav"), before) << "the backup is taken before the question";
    EXPECT_TRUE(r.says(c.line)) << testing::PrintToString(r.top);
  }
}

TEST(Restore, SkipsSectorsAndPagesThatAlreadyHoldTheSave) {
  struct Case {
    const char* kind;
    std::size_t bytes;
    int pick;
    std::uint64_t erased;  // sectors (Atmel: pages) erased for one byte changed
  };
  const Case cases[] = {
      {"flash64k", k64K, kFlash64, 1},
      {"flash64k-atmel", k64K, kFlash64, 1},
      {"flash128k", k128K, kFlash128, 1},
      {"flash64k-sst", k64K, kFlash64, 2},  // erased once more after it took, as the games' library does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Bytes before = noise(c.bytes, 8);
    Bytes save = before;
    save[c.bytes - 0x1234] ^= 0x01;  // in bank 1 on a 128 KiB chip
    const Outcome changed = runSlotsave({plainRom(), c.kind, before, {{"REST.sav", save}}, confirmAfter(pickAndRestore(c.pick))});
    EXPECT_TRUE(changed.says("Done. Verified."));
    EXPECT_EQ(changed.chip, save);
    EXPECT_EQ(changed.erasedSectors, c.erased);
  }
}

TEST(Restore, AFaultyChipStopsAtTheOffsetAndKeepsTheBackup) {
  struct Case {
    const char* kind;
    int pick;
    std::size_t chipBytes;
    std::size_t saveBytes;
    std::function<void(FlashChip::Faults&)> fault;
    const char* line;
  };
  const Case cases[] = {
      {"flash64k", kFlash64, k64K, k64K, [](auto& f) { f.sectorNeverErased = 0x3000; }, "Time-out at 0x03000."},
      {"flash64k-sst", kFlash64, k64K, k64K, [](auto& f) { f.byteNeverProgrammed = 0x4321; }, "Time-out at 0x04321."},
      {"flash64k-macronix", kFlash64, k64K, k64K, [](auto& f) { f.sectorNeverErased = 0xF000; }, "Time-out at 0x0F000."},
      {"flash128k-macronix", kFlash128, k128K, k128K, [](auto& f) { f.byteNeverProgrammed = 0x1A000; },
       "Time-out at 0x1A000."},
      {"flash128k", kFlash128, k128K, k128K, [](auto& f) { f.sectorNeverErased = 0x10000; }, "Time-out at 0x10000."},
      {"flash64k-atmel", kFlash64, k64K, k64K, [](auto& f) { f.sectorNeverErased = 0x0200; }, "Time-out at 0x0027F."},
      // A 64 KiB chip that says it is a 128 KiB one: bank 1's data lands on bank 0.
      {"flash64k", kFlash128, k64K, k128K, [](auto& f) { f.answersAs = gba::flash::kSanyo128K; }, "Mismatch at 0x00000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Bytes before = noise(c.chipBytes, 10);
    const Bytes save = noise(c.saveBytes, 11);
    Setting s{plainRom(), c.kind, before, {{"REST.sav", save}}, confirmAfter(pickAndRestore(c.pick)), 60};
    s.prepare = withFlashFaults(c.fault);
    const Outcome r = runSlotsave(s);
    EXPECT_TRUE(r.says(c.line)) << testing::PrintToString(r.top);
    EXPECT_TRUE(r.says("The cartridge may now hold"));
    EXPECT_TRUE(r.says("a partly written save."));
    // The chip that claims 128 KiB is read twice over: its bank select does nothing.
    EXPECT_EQ(r.file("REST-2.sav"), c.saveBytes == c.chipBytes ? before : before + before) << "the backup is whole";
    EXPECT_EQ(r.cardDamage, "");
  }
  // An ID no one knows: refused before anything is written.
  const Bytes before = noise(k64K, 12);
  Setting s{plainRom(), "flash64k", before, {{"REST.sav", noise(k64K, 13)}}, pickAndRestore(kFlash64)};
  s.prepare = [](sim::GamePak& pak) {
    FlashChip::Faults faults;
    faults.answersAs = FlashChip::Id{0x12, 0x34};
    flashOf(pak)->setFaults(faults);
  };
  const Outcome unknown = runSlotsave(s);
  EXPECT_TRUE(unknown.says("Unknown flash chip, ID 12 34.")) << testing::PrintToString(unknown.top);
  EXPECT_EQ(unknown.chip, before);
  EXPECT_FALSE(unknown.file("REST-2.sav"));
}

// A sector that erases, or a byte that programs, only when tried again: up to three tries in
// all (80 erases on SST chips), as the games' own library makes, before the time-out. An erase
// that leaves a byte, or an Atmel page with a byte that did not take, is a step that did not take
// either, and is tried again before the final check.
TEST(Restore, AStepThatTakesOnARetryIsDoneAndOneThatNeverDoesTimesOut) {
  struct Case {
    const char* name;
    const char* kind;
    int pick;
    std::size_t bytes;
    std::function<void(FlashChip::Faults&)> fault;
    const char* line;
  };
  const Case cases[] = {
      {"a sector erased at the 2nd try", "flash64k", kFlash64, k64K,
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x3000, 2}; }, "Done. Verified."},
      {"a sector erased at the 3rd try, Macronix", "flash128k-macronix", kFlash128, k128K,
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x15000, 3}; }, "Done. Verified."},
      {"a byte programmed at the 3rd try", "flash64k-sst", kFlash64, k64K,
       [](auto& f) { f.byteProgramsOnTry = FlashChip::Retry{0x4321, 3}; }, "Done. Verified."},
      {"an Atmel page written at the 2nd try", "flash64k-atmel", kFlash64, k64K,
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x0200, 2}; }, "Done. Verified."},
      {"a sector that would erase only at a 4th try", "flash64k", kFlash64, k64K,
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x3000, 4}; }, "Time-out at 0x03000."},
      {"a byte that would program only at a 4th try", "flash128k", kFlash128, k128K,
       [](auto& f) { f.byteProgramsOnTry = FlashChip::Retry{0x1A000, 4}; }, "Time-out at 0x1A000."},
      {"an SST sector erased at the 10th try", "flash64k-sst", kFlash64, k64K,
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x3000, 10}; }, "Done. Verified."},
      {"an SST sector that would erase only at an 81st try", "flash64k-sst", kFlash64, k64K,
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x3000, 81}; }, "Time-out at 0x03000."},
      {"an erase that leaves a middle byte once", "flash64k", kFlash64, k64K,
       [](auto& f) { f.byteErasesOnTry = FlashChip::Retry{0x3456, 2}; }, "Done. Verified."},
      {"an Atmel page with a middle byte that takes at the 2nd try", "flash64k-atmel", kFlash64, k64K,
       [](auto& f) { f.byteProgramsOnTry = FlashChip::Retry{0x0240, 2}; }, "Done. Verified."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = noise(c.bytes, 18), save = noise(c.bytes, 19);
    Setting s{plainRom(), c.kind, before, {{"REST.sav", save}}, confirmAfter(pickAndRestore(c.pick)), 60};
    s.prepare = withFlashFaults(c.fault);
    const Outcome r = runSlotsave(s);
    EXPECT_TRUE(r.says(c.line)) << testing::PrintToString(r.top);
    if (std::string(c.line) == "Done. Verified.") {
      EXPECT_EQ(r.chip, save);
    }
    EXPECT_EQ(r.file("REST-2.sav"), before);
  }
}

// A 128 KiB chip that goes back to bank 0 when a step times out: every retry in bank 1 selects
// bank 1 again first, so bank 0, which already holds the save's first half, is never touched.
TEST(Restore, ARetryInBank1AfterABankResetLeavesBank0Alone) {
  struct Case {
    const char* name;
    const char* kind;
    std::function<void(FlashChip::Faults&)> fault;
  };
  const Case cases[] = {
      {"Macronix, a sector erased at the 2nd try", "flash128k-macronix",
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x13000, 2}; }},
      {"Macronix, a byte programmed at the 2nd try", "flash128k-macronix",
       [](auto& f) { f.byteProgramsOnTry = FlashChip::Retry{0x1A000, 2}; }},
      {"Sanyo, a sector erased at the 3rd try", "flash128k",
       [](auto& f) { f.sectorErasesOnTry = FlashChip::Retry{0x1F000, 3}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = noise(k128K, 20);
    const Bytes bank0(before.begin(), before.begin() + k64K);
    const Bytes save = bank0 + noise(k64K, 21);
    Setting s{plainRom(), c.kind, before, {{"REST.sav", save}}, confirmAfter(pickAndRestore(kFlash128)), 60};
    s.prepare = withFlashFaults([&](FlashChip::Faults& f) {
      c.fault(f);
      f.bankResetsOnTimeOut = true;
    });
    const Outcome r = runSlotsave(s);
    EXPECT_TRUE(r.says("Done. Verified.")) << testing::PrintToString(r.top);
    ASSERT_EQ(r.chip.size(), k128K);
    EXPECT_TRUE(Bytes(r.chip.begin(), r.chip.begin() + k64K) == bank0) << "bank 0 byte-identical";
    EXPECT_TRUE(r.chip == save);
  }
}

TEST(Restore, AFullCardStopsTheBackupAndTheCartridgeIsUntouched) {
  const Bytes before = noise(k32K, 14);
  Setting s{plainRom(), "sram", before, {{"REST.sav", noise(k32K, 15)}}, pickAndRestore(kSram)};
  s.options = [](runner::Options& o) {
    writeBytes(o.storage.value() / "filler.bin", Bytes(4010 * 1024, 0));
    o.cardSize = 4u << 20;
  };
  const Outcome r = runSlotsave(s);
  EXPECT_TRUE(r.says("Backup failed. Card full?")) << testing::PrintToString(r.top);
  EXPECT_TRUE(r.says("Nothing was written."));
  EXPECT_EQ(r.chip, before);
  EXPECT_FALSE(r.file("REST-2.sav")) << "no partial backup is left";
  EXPECT_EQ(r.cardDamage, "");
}

TEST(Restore, APowerCutAnywhereLeavesTheCartridgeOrTheBackup) {
  const Bytes before = noise(k128K, 16), save = noise(k128K, 17);
  Setting s{plainRom(), "flash128k", before, {{"REST.sav", save}}, confirmAfter(pickAndRestore(kFlash128))};
  s.watchFor = "Done. Verified.";
  const Outcome whole = runSlotsave(s);
  ASSERT_TRUE(whole.shownAt);
  constexpr int kCuts = 12;
  for (int i = 1; i < kCuts; ++i) {
    s.maxSeconds = *whole.shownAt * i / kCuts;
    SCOPED_TRACE(testing::Message() << "cut at " << s.maxSeconds << " s");
    const Outcome r = runSlotsave(s);
    EXPECT_EQ(r.status, runner::kTimeLimit);
    EXPECT_EQ(r.file("REST.sav"), save);
    if (r.says("Backup verified.")) {
      EXPECT_EQ(r.file("REST-2.sav"), before) << "once verified, the backup is on the card";
    } else {
      EXPECT_EQ(r.chip, before) << "before that, the cartridge is untouched";
    }
    EXPECT_EQ(r.cardDamage, "");
  }
}

}  // namespace
}  // namespace slotsave_test
