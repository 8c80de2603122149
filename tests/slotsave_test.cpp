// slotsave on the simulated console: what it finds on each kind of cartridge before any menu,
// the backup of every kind named after the game, files already on the card left byte for byte,
// a full card, a power cut in the middle of a write, the copy of the game and the log line.
#include <gtest/gtest.h>

#include <zlib.h>

#include "slotsave_run.h"

namespace slotsave_test {
namespace {

// Time for identification and the backup before the next key.
std::string then(const char* first, const char* second) { return std::string(first) + " 120 " + second; }

std::uint32_t crcOf(const Bytes& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// ---- Identification ----------------------------------------------------------------------

struct IdCase {
  const char* name;
  const char* kind;         // --backup; "" for an empty slot
  std::size_t chipBytes;    // 0: no contents given
  const char* romString;    // the ID string in the ROM; "" for none
  bool brokenHeader;
  const char* saveLine;     // the top screen's third line
  std::size_t backupBytes;  // what "Back up the save" writes as CODE.sav; 0: refused
};

void PrintTo(const IdCase& c, std::ostream* out) { *out << c.name; }

class Identification : public testing::TestWithParam<IdCase> {};

TEST_P(Identification, TheScreenSaysWhatIsThereAndTheBackupFollowsIt) {
  const IdCase& c = GetParam();
  const Bytes chip = c.chipBytes ? noise(c.chipBytes, 21) : Bytes{};
  Setting s;
  if (*c.kind) {
    Bytes rom = makeRom(256 * 1024, "QXYZ", c.romString);
    if (c.brokenHeader) rom[gba::kComplementAt] ^= 0x01;
    s.rom = rom;
  }
  s.kind = c.kind;
  s.contents = chip;
  s.keys = std::string(kBackUp) + " 30 b";  // B: a refusal read, back to the menu
  s.maxSeconds = 5;
  const Outcome o = runSlotsave(s);
  EXPECT_EQ(o.cardDamage, "");
  if (std::string(c.saveLine).starts_with("No cartridge")) {
    EXPECT_EQ(o.top.at(0), c.saveLine);
    EXPECT_EQ(o.status, runner::kHalted) << "nothing more to do";
    EXPECT_EQ(o.files.size(), 0u);
    EXPECT_EQ(o.chip, chip) << "nothing was touched";
    return;
  }
  EXPECT_EQ(o.top.at(0), "SLOTSAVETEST (QXYZ)");
  EXPECT_EQ(o.top.at(2), c.saveLine) << testing::PrintToString(o.top);
  EXPECT_EQ(o.bottom.at(1), "Back up the save");
  const bool eeprom = std::string(c.saveLine).find("EEPROM") != std::string::npos;
  EXPECT_EQ(o.bottom.at(3), eeprom ? "(Restore: not for EEPROM)" : "Restore QXYZ.sav");
  if (c.backupBytes) {
    ASSERT_TRUE(o.file("QXYZ.sav")) << testing::PrintToString(o.top);
    EXPECT_EQ(*o.file("QXYZ.sav"), Bytes(chip.begin(), chip.begin() + static_cast<long>(c.backupBytes)));
  } else {
    EXPECT_FALSE(o.file("QXYZ.sav"));
    EXPECT_TRUE(o.says("The save kind is not known:")) << testing::PrintToString(o.top);
  }
  EXPECT_EQ(o.chip, chip) << "a backup changes nothing on the cartridge";
}

const IdCase kIdCases[] = {
    // {name, kind, chip, ROM's string, broken header, the screen's line, backup}
    // SRAM and FRAM: named right, named by none (flash probed first, then SRAM), named wrong.
    {"SramNamed", "sram", k32K, "SRAM_V113", false, "Save: 32Kbyte SRAM/FRAM", k32K},
    {"SramUnnamed", "sram", k32K, "", false, "Save: 32Kbyte SRAM/FRAM", k32K},
    {"SramNamedFlash", "sram", k32K, "FLASH_V126", false, "Save: ROM and chip disagree", 0},
    {"FramNamed", "fram", k32K, "SRAM_F_V102", false, "Save: 32Kbyte SRAM/FRAM", k32K},
    {"FramUnnamed", "fram", k32K, "", false, "Save: 32Kbyte SRAM/FRAM", k32K},
    {"FramNamedEeprom", "fram", k32K, "EEPROM_V124", false, "Save: EEPROM, size not known", 0},
    // Each flash chip.
    {"PanasonicNamed", "flash64k", k64K, "FLASH512_V131", false, "Save: 64Kbyte Flash (Panasonic)", k64K},
    {"PanasonicUnnamed", "flash64k", k64K, "", false, "Save: 64Kbyte Flash (Panasonic)", k64K},
    {"PanasonicNamed128", "flash64k", k64K, "FLASH1M_V103", false, "Save: ROM and chip disagree", 0},
    {"SstNamed", "flash64k-sst", k64K, "FLASH_V126", false, "Save: 64Kbyte Flash (SST)", k64K},
    {"SstUnnamed", "flash64k-sst", k64K, "", false, "Save: 64Kbyte Flash (SST)", k64K},
    {"SstNamedSram", "flash64k-sst", k64K, "SRAM_V113", false, "Save: ROM and chip disagree", 0},
    {"Macronix64Named", "flash64k-macronix", k64K, "FLASH512_V130", false, "Save: 64Kbyte Flash (Macronix)", k64K},
    {"Macronix64Unnamed", "flash64k-macronix", k64K, "", false, "Save: 64Kbyte Flash (Macronix)", k64K},
    {"Macronix64Named128", "flash64k-macronix", k64K, "FLASH1M_V102", false, "Save: ROM and chip disagree", 0},
    {"AtmelNamed", "flash64k-atmel", k64K, "FLASH_V123", false, "Save: 64Kbyte Flash (Atmel)", k64K},
    {"AtmelUnnamed", "flash64k-atmel", k64K, "", false, "Save: 64Kbyte Flash (Atmel)", k64K},
    {"AtmelNamedSram", "flash64k-atmel", k64K, "SRAM_V110", false, "Save: ROM and chip disagree", 0},
    {"SanyoNamed", "flash128k", k128K, "FLASH1M_V103", false, "Save: 128Kbyte Flash (Sanyo)", k128K},
    {"SanyoUnnamed", "flash128k", k128K, "", false, "Save: 128Kbyte Flash (Sanyo)", k128K},
    {"SanyoNamed64", "flash128k", k128K, "FLASH512_V131", false, "Save: ROM and chip disagree", 0},
    {"Macronix128Named", "flash128k-macronix", k128K, "FLASH1M_V103", false, "Save: 128Kbyte Flash (Macronix)", k128K},
    {"Macronix128Unnamed", "flash128k-macronix", k128K, "", false, "Save: 128Kbyte Flash (Macronix)", k128K},
    {"Macronix128NamedFlash", "flash128k-macronix", k128K, "FLASH_V126", false, "Save: ROM and chip disagree", 0},
    // EEPROM, nothing on the SRAM window: named (its size is the owner's pick for a game not
    // listed), unnamed, named wrong.
    {"EepromNamedUnlisted", "eeprom8k", 8192, "EEPROM_V124", false, "Save: EEPROM, size not known", 0},
    {"Eeprom512Unnamed", "eeprom512", 512, "", false, "Save: none found", 0},
    {"Eeprom8KNamedSram", "eeprom8k", 8192, "SRAM_V113", false, "Save: ROM and chip disagree", 0},
    // No save chip: named by none, named wrong.
    {"NoChipUnnamed", "none", 0, "", false, "Save: none found", 0},
    {"NoChipNamedFlash", "none", 0, "FLASH1M_V103", false, "Save: ROM and chip disagree", 0},
    // Nothing readable in the slot: nothing is touched.
    {"EmptySlot", "", 0, "", false, "No cartridge: no GBA header.", 0},
    {"BrokenHeader", "flash128k", k128K, "FLASH1M_V103", true, "No cartridge: no GBA header.", 0},
};
INSTANTIATE_TEST_SUITE_P(Kinds, Identification, testing::ValuesIn(kIdCases),
                         [](const testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(Identification, TheDisagreementNamesTheStringAndTheChip) {
  Setting s{makeRom(256 * 1024, "QXYZ", "FLASH512_V131"), "flash128k", noise(k128K, 3)};
  s.maxSeconds = 2;
  const Outcome o = runSlotsave(s);
  EXPECT_EQ(o.top.at(3), "ROM: FLASH512_V131");
  EXPECT_EQ(o.top.at(4), "Chip: Sanyo 128KB flash");
}

// The identification ends with what to do next, and where the game table knows the game, what it
// has beside what the cartridge answers as.
TEST(Identification, TheScreenEndsWithWhatToDoNext) {
  struct Case {
    const char* code;    // QXYZ: not in the table; AXVE: 128 KiB flash; A2TE: no save; FADE: 512 B
    const char* kind;
    const char* string;
    std::vector<std::string> lines;  // from row 2 on
  };
  const Case cases[] = {
      {"QXYZ", "sram", "SRAM_V113", {"Save: 32Kbyte SRAM/FRAM", "A: back up the save."}},
      // A reproduction: the ROM says flash, SRAM answers.
      {"QXYZ", "sram", "FLASH1M_V103",
       {"Save: ROM and chip disagree", "ROM: FLASH1M_V103", "Chip: SRAM/FRAM", "Pick 32Kbyte SRAM/FRAM for it."}},
      {"AXVE", "sram", "FLASH1M_V103",
       {"Save: ROM and chip disagree", "ROM: FLASH1M_V103", "The game has 128Kbyte Flash;",
        "this cartridge answers as SRAM:", "a reproduction?", "Pick 32Kbyte SRAM/FRAM for it."}},
      // Its string and chip agree, the table does not: still backed up as it answers.
      {"AXVE", "flash64k", "FLASH512_V131",
       {"Save: 64Kbyte Flash (Panasonic)", "The game has 128Kbyte Flash;", "this cartridge answers as",
        "64Kbyte Flash: a reproduction?", "A: back up the save."}},
      {"A2TE", "none", "", {"Save: none found", "The ROM names no save kind.", "This game has no save."}},
      {"QXYZ", "none", "", {"Save: none found", "The ROM names no save kind.", "If the game saves, use",
                            "\"Pick the save kind\"."}},
      {"QXYZ", "none", "SRAM_V113",
       {"Save: ROM and chip disagree", "ROM: SRAM_V113", "Chip: test write did not take", "Nothing answers as the ROM",
        "says: clean the contacts."}},
      {"QXYZ", "eeprom8k", "EEPROM_V124",
       {"Save: EEPROM, size not known", "A wrong size can change the", "save: pick the size a save list",
        "gives for this game."}},
      {"FADE", "eeprom512", "EEPROM_V124",
       {"Save: 512byte EEPROM", "EEPROM reading is untried on", "real carts: check the file.", "A: back up the save."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.kind << " " << c.string);
    Setting st{makeRom(256 * 1024, c.code, c.string), c.kind, {}, {}, "", 1};
    const Outcome o = runSlotsave(st);
    std::vector<std::string> shown(o.top.begin() + 2, o.top.begin() + 2 + static_cast<long>(c.lines.size()));
    EXPECT_EQ(shown, c.lines);
    EXPECT_EQ(o.top.at(2 + c.lines.size()), "") << "nothing after the next step";
  }
}

// An EEPROM game listed by its code gets its size, and its backup: read through the ARM7 at
// both sizes, with the chip where a ROM of 16 MiB or less has it and where a 32 MiB one has it.
TEST(Identification, AnEepromGameListedByItsCodeIsBackedUp) {
  struct Case {
    const char* code;  // FADE and ALFE are listed, at 512 bytes and 8 KiB
    const char* kind;
    std::size_t bytes;
    std::size_t romBytes;
    const char* line;
  };
  const Case cases[] = {
      {"FADE", "eeprom512", 512, 256 * 1024, "Save: 512byte EEPROM"},
      {"ALFE", "eeprom8k", 8192, 256 * 1024, "Save: 8Kbyte EEPROM"},
      {"FADE", "eeprom512", 512, 32u << 20, "Save: 512byte EEPROM"},
      {"ALFE", "eeprom8k", 8192, 32u << 20, "Save: 8Kbyte EEPROM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " beside a ROM of " << c.romBytes << " bytes");
    const Bytes chip = noise(c.bytes, 3);
    const Outcome o = runSlotsave({makeRom(c.romBytes, c.code, "EEPROM_V124", 0x4000), c.kind, chip, {}, kBackUp, 5});
    EXPECT_EQ(o.top.at(2), c.line);
    EXPECT_EQ(o.top.at(3), "EEPROM reading is untried on");
    EXPECT_EQ(o.file(std::string(c.code) + ".sav"), chip) << testing::PrintToString(o.top);
    EXPECT_TRUE(o.says("Load it in an emulator with"));
    EXPECT_EQ(o.chip, chip);
  }
}

// "Pick the save kind" for an EEPROM game not listed: after the warning, A reads the owner's size.
TEST(Identification, AnUnlistedEepromIsBackedUpAtThePickedSize) {
  const Bytes chip = noise(8192, 4);
  const Outcome o = runSlotsave({makeRom(256 * 1024, "QXYZ", "EEPROM_V124"), "eeprom8k", chip, {},
                                 std::string(kPickKind) + " 10 down down down down a 10 a 10 a", 5});
  EXPECT_EQ(o.file("QXYZ.sav"), chip) << testing::PrintToString(o.top);
}

TEST(Identification, AGameCodeThatIsNoFileNameGivesTheFallback) {
  Setting s{makeRom(256 * 1024, "A?Z", "SRAM_V113"), "sram", noise(k32K, 5)};
  s.keys = kBackUp;
  s.maxSeconds = 3;
  const Outcome o = runSlotsave(s);
  EXPECT_EQ(o.file("GAME.sav"), s.contents);
}

// The ROM's real size on the screen, and the string found however the ROM ends.
TEST(Identification, TheRomSizeIsTheRealOne) {
  for (std::size_t bytes : {std::size_t{4} << 20, std::size_t{6} << 20, std::size_t{16} << 20}) {
    SCOPED_TRACE(bytes);
    Setting s{makeRom(bytes, "QXYZ", "FLASH1M_V103"), "flash128k", noise(k128K, 3)};
    s.maxSeconds = 3;
    const Outcome o = runSlotsave(s);
    EXPECT_EQ(o.top.at(1), "Maker 01  v0  " + std::to_string(bytes >> 20) + " MiB");
    EXPECT_EQ(o.top.at(2), "Save: 128Kbyte Flash (Sanyo)");
  }
}

// ---- Backup ------------------------------------------------------------------------------

// Every kind whose chip is on the SRAM window, named by its ROM: CODE.sav at the size emulators
// take, equal to the chip.
TEST(Backup, EveryKindIsWrittenAsCodeSavEqualToTheChip) {
  struct Case {
    const char* kind;
    const char* string;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"sram", "SRAM_V113", k32K},           {"fram", "SRAM_F_V102", k32K},
      {"flash64k", "FLASH512_V131", k64K},   {"flash64k-sst", "FLASH_V126", k64K},
      {"flash64k-macronix", "FLASH_V126", k64K}, {"flash64k-atmel", "FLASH512_V131", k64K},
      {"flash128k", "FLASH1M_V103", k128K},  {"flash128k-macronix", "FLASH1M_V103", k128K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Bytes chip = noise(c.bytes, 31);
    const Outcome o = runSlotsave({makeRom(128 * 1024, "BKUP", c.string), c.kind, chip, {}, kBackUp, 5});
    EXPECT_EQ(o.file("BKUP.sav"), chip);
    EXPECT_TRUE(o.says("Done. Read back and verified.")) << testing::PrintToString(o.top);
    char crcLine[40];
    std::snprintf(crcLine, sizeof crcLine, "%zu bytes, CRC32 %08X", c.bytes, crcOf(chip));
    EXPECT_TRUE(o.says(crcLine)) << crcLine;
    EXPECT_EQ(o.chip, chip);
    EXPECT_EQ(o.cardDamage, "");
  }
}

// What is on the card before decides the name; every file there stays byte for byte.
TEST(Backup, FilesAlreadyOnTheCardAreNeverReplaced) {
  const Bytes chip = noise(k64K, 41);
  const Bytes other1 = noise(k64K, 42), other2 = noise(k64K, 43);
  std::map<std::string, Bytes> everyNumber{{"CODE.sav", other1}};
  for (int n = 2; n <= 99; ++n) everyNumber["CODE-" + std::to_string(n) + ".sav"] = noise(64 + n, 44 + n);
  struct Case {
    const char* name;
    std::map<std::string, Bytes> before;
    const char* written;  // the new file; nullptr: none
    const char* line;
  };
  const Case cases[] = {
      {"an equal CODE.sav: nothing written", {{"CODE.sav", chip}}, nullptr, "CODE.sav already holds"},
      {"a different CODE.sav", {{"CODE.sav", other1}}, "CODE-2.sav", "Saved CODE-2.sav"},
      {"CODE.sav and CODE-2.sav both different", {{"CODE.sav", other1}, {"CODE-2.sav", other2}}, "CODE-3.sav",
       "Saved CODE-3.sav"},
      {"an equal CODE-2.sav after a different CODE.sav", {{"CODE.sav", other1}, {"CODE-2.sav", chip}}, nullptr,
       "CODE-2.sav already holds"},
      {"CODE-2.sav alone", {{"CODE-2.sav", other2}}, "CODE.sav", "Saved CODE.sav"},
      {"a shorter file that starts the same", {{"CODE.sav", Bytes(chip.begin(), chip.begin() + 1000)}}, "CODE-2.sav",
       "Saved CODE-2.sav"},
      {"every number taken", everyNumber, nullptr, "No free name: every number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = runSlotsave({makeRom(128 * 1024, "CODE", "FLASH512_V131"), "flash64k", chip, c.before, kBackUp, 8});
    EXPECT_TRUE(o.says(c.line)) << testing::PrintToString(o.top);
    for (const auto& [name, bytes] : c.before) EXPECT_EQ(o.file(name), bytes) << name << " is untouched";
    std::size_t expected = c.before.size() + 1;  // and slotsave.log
    if (c.written) {
      EXPECT_EQ(o.file(c.written), chip);
      ++expected;
    }
    // Only a numbered file is one an emulator would not find.
    EXPECT_EQ(o.saysPart("Newest:"), c.written && std::string(c.written) != "CODE.sav");
    EXPECT_EQ(o.files.size(), expected) << "nothing else on the card";
    EXPECT_EQ(o.cardDamage, "");
  }
}

// A dirty contact makes one read of one byte wrong, in either of the two reads: refused, and no
// file is left.
TEST(Backup, AFlakyReadIsRefusedAndNoFileIsLeft) {
  struct Case {
    const char* code;  // games the table lists with these kinds: no probe reads the byte first
    const char* kind;
    const char* string;
    std::size_t bytes;
    std::uint32_t offset;
  };
  const Case cases[] = {
      {"A2CE", "sram", "SRAM_V113", k32K, 0x1234},
      {"ALFE", "flash128k", "FLASH1M_V103", k128K, 0x1ABCD},  // in bank 1
      {"ALFE", "eeprom8k", "EEPROM_V124", 8192, 0x0FED},       // an 8 KiB game
  };
  for (const Case& c : cases) {
    for (unsigned pass : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << c.kind << ", read " << pass << " of the byte");
      const Bytes chip = noise(c.bytes, 53);
      Setting s{makeRom(128 * 1024, c.code, c.string), c.kind, chip, {}, kBackUp, 5};
      s.prepare = [&](sim::GamePak& pak) { pak.setFlaky({sim::FlakyByte::In::Save, c.offset, pass}); };
      const Outcome o = runSlotsave(s);
      // The SRAM is read as the whole window, its size told by the halves: the byte's second read
      // is its mirror's, 32 KiB up.
      const std::uint32_t at = c.bytes == k32K && pass == 2 ? c.offset + k32K : c.offset;
      char line[48];
      std::snprintf(line, sizeof line, "The two reads differ at 0x%05X.", at);
      EXPECT_TRUE(o.says(line)) << testing::PrintToString(o.top);
      EXPECT_TRUE(o.says("try again. Nothing was written."));
      EXPECT_FALSE(o.file(std::string(c.code) + ".sav"));
      EXPECT_FALSE(o.file("slotsave.tmp"));
      EXPECT_EQ(o.chip, chip);
    }
  }
}

TEST(Backup, AFullCardLeavesNoFileAndTheOldFilesWhole) {
  const Bytes chip = noise(k128K, 51), old = noise(k128K, 52);
  Setting s{makeRom(128 * 1024, "FULL", "FLASH1M_V103"), "flash128k", chip, {{"FULL.sav", old}}, kBackUp, 8};
  s.options = [](runner::Options& o) {
    writeBytes(o.storage.value() / "filler.bin", Bytes(3900 * 1024, 0));
    o.cardSize = 4u << 20;
  };
  const Outcome o = runSlotsave(s);
  EXPECT_TRUE(o.says("Write failed. Card full?")) << testing::PrintToString(o.top);
  EXPECT_EQ(o.file("FULL.sav"), old);
  EXPECT_FALSE(o.file("FULL-2.sav"));
  EXPECT_FALSE(o.file("slotsave.tmp")) << "no partial file is left";
  EXPECT_EQ(o.cardDamage, "");
}

// A power cut at any moment of a backup: the files already there stay whole, and a new file
// under its name is complete.
TEST(Backup, APowerCutDuringTheWriteLeavesTheOldFilesWhole) {
  const Bytes chip = noise(k128K, 61), old = noise(k128K, 62);
  Setting s{makeRom(128 * 1024, "CUTS", "FLASH1M_V103"), "flash128k", chip, {{"CUTS.sav", old}}, kBackUp, 8};
  s.watchFor = "Done. Read back and verified.";
  const Outcome whole = runSlotsave(s);
  ASSERT_TRUE(whole.shownAt);
  constexpr int kCuts = 10;
  for (int i = 1; i <= kCuts; ++i) {
    s.maxSeconds = *whole.shownAt * i / kCuts;
    SCOPED_TRACE(testing::Message() << "cut at " << s.maxSeconds << " s");
    const Outcome o = runSlotsave(s);
    EXPECT_EQ(o.file("CUTS.sav"), old);
    if (o.file("CUTS-2.sav")) {
      EXPECT_EQ(o.file("CUTS-2.sav"), chip) << "a file under its name is whole";
    }
    EXPECT_EQ(o.cardDamage, "");
  }
}

// ---- The game, and the log -----------------------------------------------------------------

TEST(CopyGame, TheRomAtItsRealSizeWithItsCrc) {
  const Bytes rom = makeRom(3 << 20, "GAME", "SRAM_V113");  // not a power of two: open bus follows at once
  const Outcome o = runSlotsave({rom, "sram", noise(k32K, 71), {}, kCopyGame, 20});
  EXPECT_EQ(o.file("GAME.gba"), rom);
  EXPECT_TRUE(o.says("Checking... 100%"));
  char crcLine[40];
  std::snprintf(crcLine, sizeof crcLine, "%zu bytes, CRC32 %08X", rom.size(), crcOf(rom));
  EXPECT_TRUE(o.says(crcLine)) << testing::PrintToString(o.top);
  EXPECT_EQ(o.cardDamage, "");
  // Again with the copy on the card: nothing written.
  const Outcome again = runSlotsave({rom, "sram", noise(k32K, 71), {{"GAME.gba", rom}}, kCopyGame, 20});
  EXPECT_TRUE(again.says("GAME.gba already holds"));
  EXPECT_FALSE(again.file("GAME-2.gba"));
}

// The copy at the ROM's real size where the bus shows more than the ROM: an EEPROM answers in
// the window's upper half beside a ROM of 16 MiB or less (bit 0 its own, the rest open bus), and
// in its last 256 bytes beside a 32 MiB one, which are then written as 0xFF; a slow ROM reads as
// open bus at the 6-cycle first access.
TEST(CopyGame, TheRomAtItsRealSizeWhereTheBusShowsMore) {
  constexpr std::size_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    std::size_t romBytes;
    const char* kind;  // --backup
    const char* string;
    bool slow;
    const char* sizeLine;  // the top screen's second line
  };
  const Case cases[] = {
      {"1 MiB EEPROM", kMiB, "eeprom512", "EEPROM_V124", false, "Maker 01  v0  1 MiB"},
      {"4 MiB EEPROM", 4 * kMiB, "eeprom8k", "EEPROM_V124", false, "Maker 01  v0  4 MiB"},
      {"16 MiB EEPROM", 16 * kMiB, "eeprom512", "EEPROM_V124", false, "Maker 01  v0  16 MiB"},
      {"32 MiB EEPROM", 32 * kMiB, "eeprom8k", "EEPROM_V124", false, "Maker 01  v0  32 MiB"},
      {"4 MiB slow ROM", 4 * kMiB, "sram", "SRAM_V113", true, "Maker 01  v0  4 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes rom = makeRom(c.romBytes, "FADE", c.string, 0x4000);
    Setting s{rom, c.kind, {}, {}, kCopyGame, 60};
    if (c.slow) s.prepare = [](sim::GamePak& pak) { pak.setSlowRom(8); };
    const Outcome o = runSlotsave(s);
    EXPECT_EQ(o.top.at(1), c.sizeLine) << testing::PrintToString(o.top);
    Bytes expected = rom;
    const bool eepromAtTheTop = c.romBytes == 32 * kMiB;
    if (eepromAtTheTop) std::fill(expected.end() - 256, expected.end(), 0xFF);
    const std::optional<Bytes> copy = o.file("FADE.gba");
    ASSERT_TRUE(copy) << testing::PrintToString(o.top);
    EXPECT_EQ(copy->size(), c.romBytes);
    EXPECT_TRUE(*copy == expected) << "the ROM's own bytes";
    EXPECT_TRUE(o.says("Done. Read back and verified.")) << testing::PrintToString(o.top);
    EXPECT_EQ(o.says("The last 256 bytes are the") && o.says("EEPROM's: written as FF bytes."), eepromAtTheTop)
        << testing::PrintToString(o.top);
  }
}

// A power cut while the copy is read back: nothing under the game's name, only the temporary
// file slotsave removes at its next start.
TEST(CopyGame, ACutWhileCheckingLeavesNoFileUnderItsName) {
  const Bytes rom = makeRom(4 << 20, "GAME", "SRAM_V113", 0x4000);
  Setting s{rom, "sram", noise(k32K, 73), {}, kCopyGame, 30};
  for (const char* shown : {"Checking... 0%", "Checking... 50%"}) {
    SCOPED_TRACE(shown);
    s.watchFor = shown;
    s.maxSeconds = 30;
    const Outcome whole = runSlotsave(s);
    ASSERT_TRUE(whole.shownAt) << testing::PrintToString(whole.top);
    s.maxSeconds = *whole.shownAt + 0.001;
    const Outcome cut = runSlotsave(s);
    EXPECT_TRUE(cut.says(shown)) << testing::PrintToString(cut.top);
    EXPECT_FALSE(cut.saysPart("Saved")) << "cut before the end";
    EXPECT_FALSE(cut.file("GAME.gba"));
    EXPECT_EQ(cut.cardDamage, "");
  }
}

// A ROM byte that reads wrong once while the cartridge is compared with a copy already on the
// card: the copy made then is checked against a second read, found equal to that file, and not
// stored again under a new name.
TEST(CopyGame, AFlakyReadDuringTheComparisonStoresNoSecondCopy) {
  const Bytes rom = makeRom(1 << 20, "GAME", "SRAM_V113");  // identification reads it all: pass 1
  Setting s{rom, "sram", noise(k32K, 74), {{"GAME.gba", rom}}, kCopyGame, 20};
  s.prepare = [](sim::GamePak& pak) { pak.setFlaky({sim::FlakyByte::In::Rom, 0x54321, 2}); };
  const Outcome o = runSlotsave(s);
  EXPECT_TRUE(o.says("GAME.gba already holds")) << testing::PrintToString(o.top);
  EXPECT_EQ(o.file("GAME.gba"), rom);
  EXPECT_FALSE(o.file("GAME-2.gba"));
  EXPECT_FALSE(o.file("slotsave.tmp"));
  EXPECT_EQ(o.cardDamage, "");
}

// A ROM byte that reads wrong once: in the copy written, or in the second read it is compared
// with. Either way the file is not kept.
TEST(CopyGame, AFlakyRomReadLeavesNoFile) {
  const Bytes rom = makeRom(1 << 20, "GAME", "SRAM_V113");  // its string at the end: identification reads it all
  for (unsigned pass : {2u, 3u}) {  // the first read of the byte is identification's
    SCOPED_TRACE(pass);
    Setting s{rom, "sram", noise(k32K, 72), {}, kCopyGame, 10};
    s.prepare = [&](sim::GamePak& pak) { pak.setFlaky({sim::FlakyByte::In::Rom, 0x54321, pass}); };
    const Outcome o = runSlotsave(s);
    EXPECT_TRUE(o.says("The file did not read back")) << testing::PrintToString(o.top);
    EXPECT_FALSE(o.file("GAME.gba"));
    EXPECT_FALSE(o.file("slotsave.tmp"));
    EXPECT_EQ(o.cardDamage, "");
  }
}

TEST(Log, EveryActionAddsALine) {
  const Bytes chip = noise(k32K, 81);
  const Outcome o = runSlotsave({makeRom(128 * 1024, "LOGS", "SRAM_V113"), "sram", chip, {{"slotsave.log", Bytes{'o', 'l', 'd', '\n'}}},
                                 then(kBackUp, kCopyGame), 8});
  const std::optional<Bytes> bytes = o.file("slotsave.log");
  ASSERT_TRUE(bytes);
  const std::string log(bytes->begin(), bytes->end());
  char crc[12];
  std::snprintf(crc, sizeof crc, "%08X", crcOf(chip));
  EXPECT_EQ(log.substr(0, 4), "old\n") << "the old lines stay";
  EXPECT_NE(log.find("2024-05-06 07:"), std::string::npos) << log;
  EXPECT_NE(log.find("\tLOGS\tSLOTSAVETEST\t32Kbyte SRAM/FRAM\tbackup\tLOGS.sav\t32768\t" + std::string(crc) +
                     "\twritten and read back\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\trom copy\tLOGS.gba\t131072\t"), std::string::npos) << log;
}

TEST(Log, AFailureToWriteItLeavesTheBackup) {
  // A card locked against writing refuses the backup and the log alike; a card with room for the
  // backup and not for the new log keeps the backup.
  const Bytes chip = noise(k128K, 91);
  Setting s{makeRom(128 * 1024, "ROOM", "FLASH1M_V103"), "flash128k", chip, {{"slotsave.log", Bytes(200 * 1024, 'x')}}, kBackUp, 8};
  s.options = [](runner::Options& o) {
    writeBytes(o.storage.value() / "filler.bin", Bytes(3650 * 1024, 0));
    o.cardSize = 4u << 20;
  };
  const Outcome o = runSlotsave(s);
  EXPECT_TRUE(o.says("Done. Read back and verified.")) << testing::PrintToString(o.top);
  EXPECT_EQ(o.file("ROOM.sav"), chip);
  EXPECT_TRUE(o.says("(slotsave.log not written)"));
  EXPECT_EQ(o.file("slotsave.log"), Bytes(200 * 1024, 'x')) << "the old log is as it was";
  EXPECT_EQ(o.cardDamage, "");
}

}  // namespace
}  // namespace slotsave_test
