// slotsave on the simulated console, looking at cartridges whose contacts are dirty, whose chip is
// not what the ROM says, or whose EEPROM size is not known: looking never changes the cartridge.
// Every write a probe makes is taken back and shown to be, a size the game table contradicts is
// refused before the chip is touched, and the faults each check is there for are caught.
#include <gtest/gtest.h>

#include "slotsave_run.h"

namespace slotsave_test {
namespace {

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::function<void(sim::GamePak&)> flaky(std::uint32_t offset, unsigned pass, bool onward = false) {
  return [=](sim::GamePak& pak) { pak.setFlaky({sim::FlakyByte::In::Save, offset, pass, onward}); };
}

// ---- Probes under a dirty contact ---------------------------------------------------------

struct ProbeCase {
  const char* name;
  const char* code;     // QXYZ: a game the table does not list; A2CE: listed as SRAM
  const char* string;   // the ROM's save string
  std::uint32_t offset;
  unsigned pass;        // the read of the byte that goes wrong
  bool onward;          // and every read after it
  const char* keys;     // "": identification only
  const char* line;     // a top-screen line the run shows
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class DirtyContact : public testing::TestWithParam<ProbeCase> {};

// Whatever the probe wrote is back, byte for byte, or the run stops naming the byte.
TEST_P(DirtyContact, TheChipIsAsItWasOrTheByteIsNamed) {
  const ProbeCase& c = GetParam();
  const Bytes chip = noise(k32K, 9);
  Setting s{makeRom(128 * 1024, c.code, c.string), "sram", chip};
  s.files = {{std::string(c.code) + ".sav", noise(k32K, 10)}};
  s.keys = c.keys;
  s.maxSeconds = 4;
  s.prepare = flaky(c.offset, c.pass, c.onward);
  const Outcome o = runSlotsave(s);
  EXPECT_EQ(o.chip, chip) << testing::PrintToString(o.top);
  EXPECT_TRUE(o.says(c.line)) << c.line << " not in " << testing::PrintToString(o.top);
  EXPECT_EQ(o.cardDamage, "");
}

// Reads of a byte of a 32 KiB SRAM, which the 64 KiB window shows twice (each window read of it
// is two chip reads): the window is held (reads 1-4), the probe reads what it needs (5 on), and
// the put-back reads the window again, highest offset first, the mirror before the byte. A
// restore picked from the menu of a game listed as SRAM is the first to touch the chip.
const ProbeCase kProbeCases[] = {
    // {name, code, string, offset, pass, onward, keys, a line shown}
    // An SRAM_V cartridge the table does not list: probed, under the held window.
    {"SramByte0FirstRead", "QXYZ", "SRAM_V113", 0x0000, 1, false, "", "Two reads differ at 0x00000:"},
    {"SramByte0ProbeRead", "QXYZ", "SRAM_V113", 0x0000, 5, false, "", "Chip: test write did not take"},
    {"SramByte0PutBackRead", "QXYZ", "SRAM_V113", 0x0000, 9, false, "", "Save: 32Kbyte SRAM/FRAM"},
    // Listed as SRAM too: no write at all, so a contact gone bad changes nothing.
    {"SramListedIsNotProbed", "A2CE", "SRAM_V113", 0x0000, 1, true, "", "A: back up the save."},
    // A reproduction: its ROM says flash, its chip is SRAM. The ID command lands in the save.
    {"Bootleg5555FirstRead", "QXYZ", "FLASH1M_V103", 0x5555, 1, false, "", "Two reads differ at 0x05555:"},
    {"Bootleg5555AfterId", "QXYZ", "FLASH1M_V103", 0x5555, 5, false, "", "Chip: SRAM/FRAM"},
    {"Bootleg5555PutBack", "QXYZ", "FLASH1M_V103", 0x5555, 8, false, "", "Chip: SRAM/FRAM"},
    {"Bootleg2AAAAfterId", "QXYZ", "FLASH1M_V103", 0x2AAA, 5, false, "", "Chip: SRAM/FRAM"},
    {"Bootleg2AAAPutBack", "QXYZ", "FLASH1M_V103", 0x2AAA, 6, false, "", "Chip: SRAM/FRAM"},
    // A contact that goes bad for good after the probe: the byte is named, nothing more written.
    {"SramByteNeverComesBack", "QXYZ", "SRAM_V113", 0x0100, 5, true, "a", "did not come back after a test"},
    // The restore's own check (a game listed as SRAM: nothing at start-up), cancelled with B.
    {"RestoreFirstRead", "A2CE", "SRAM_V113", 0x0100, 1, false, "down down a 200 b", "Two reads differ at 0x00100:"},
    {"RestoreProbeRead", "A2CE", "SRAM_V113", 0x0000, 5, false, "down down a 200 b", "No SRAM/FRAM: a test write"},
    {"RestorePutBackRead", "A2CE", "SRAM_V113", 0x0100, 5, false, "down down a 200 b", "Cancelled."},
};
INSTANTIATE_TEST_SUITE_P(Probes, DirtyContact, testing::ValuesIn(kProbeCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// The byte that did not come back is named with what it held, and the program does nothing more.
TEST(DirtyContact, AByteThatNeverComesBackStopsTheProgram) {
  const Bytes chip = noise(k32K, 9);
  Setting s{makeRom(128 * 1024, "QXYZ", "SRAM_V113"), "sram", chip};
  s.keys = "a 60 down down a 60 a";
  s.maxSeconds = 4;
  s.prepare = flaky(0x0100, 5, true);
  const Outcome o = runSlotsave(s);
  char line[40];
  std::snprintf(line, sizeof line, "Byte 0x00100 held 0x%02X and", chip[0x100]);
  EXPECT_TRUE(o.says(line)) << testing::PrintToString(o.top);
  EXPECT_EQ(o.status, runner::kHalted);
  EXPECT_FALSE(o.file("QXYZ.sav"));
  EXPECT_EQ(o.chip, chip);
}

// A restore's backup is the chip as it was, read before the probe: a flaky read during the probe
// changes neither the chip nor the backup.
TEST(DirtyContact, TheRestoresBackupIsTheChipAsItWas) {
  const Bytes chip = noise(k32K, 9);
  Setting s{makeRom(128 * 1024, "A2CE", "SRAM_V113"), "sram", chip};
  s.files = {{"A2CE.sav", noise(k32K, 10)}};
  s.keys = "down down a 200 b";
  s.maxSeconds = 4;
  s.prepare = flaky(0x0100, 5);
  const Outcome o = runSlotsave(s);
  EXPECT_EQ(o.file("A2CE-2.sav"), chip) << testing::PrintToString(o.top);
  EXPECT_EQ(o.chip, chip);
}

// ---- EEPROM sizes --------------------------------------------------------------------------

// "Pick the save kind", then an EEPROM size (3: 512 bytes, 4: 8 KiB).
std::string pickEeprom(int place) {
  std::string keys = std::string(kPickKind) + " 10";
  for (int i = 0; i < place; ++i) keys += " down";
  return keys + " a 10";
}

// A 512-byte chip read at the 8 KiB width takes the leftover bits of each request as a write:
// the size the table gives is the only one allowed, and an unknown size is warned about first.
TEST(EepromWidth, ASizeTheTableContradictsIsRefusedAndAnUnknownOneWarned) {
  struct Case {
    const char* code;     // FADE: listed at 512 bytes; QXYZ: not listed
    std::string keys;
    const char* line;
  };
  const Case cases[] = {
      {"FADE", pickEeprom(4), "512byte EEPROM for this"},
      {"QXYZ", pickEeprom(4) + " b", "for this game. A wrong size can"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Bytes chip = noise(512, 12);
    Setting s{makeRom(256 * 1024, c.code, "EEPROM_V124"), "eeprom512", chip};
    s.keys = c.keys;
    s.maxSeconds = 3;
    s.watchFor = c.line;
    const Outcome o = runSlotsave(s);
    EXPECT_TRUE(o.shownAt) << c.line << " never shown";
    EXPECT_EQ(o.chip, chip);
    EXPECT_FALSE(o.file(std::string(c.code) + ".sav"));
  }
}

// The game table gives the size at start-up, so that "Back up the save" reads it at once.
TEST(EepromWidth, TheTablesSizeIsShownAndItsDisagreeingGamesAreUnknown) {
  struct Case {
    const char* code;
    const char* line;
  };
  const Case cases[] = {
      {"FADE", "Save: 512byte EEPROM"},
      {"ALFE", "Save: 8Kbyte EEPROM"},
      {"BDBE", "Save: EEPROM, size not known"},  // its two sources disagree
      {"QXYZ", "Save: EEPROM, size not known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Outcome o = runSlotsave({makeRom(256 * 1024, c.code, "EEPROM_V124"), "eeprom512", noise(512, 1), {}, "", 1});
    EXPECT_EQ(o.top.at(2), c.line);
  }
}

// ---- What each check is there for ----------------------------------------------------------

// The restore's backup of a flash chip is read twice after the ID: a read that differs is refused,
// so a dirty contact never puts a wrong byte into the owner's copy of the old save.
TEST(Checks, TheRestoresTwoReadsOfFlashAreCompared) {
  const Bytes chip = noise(k64K, 14);
  Setting s{makeRom(128 * 1024, "ASRE", "FLASH512_V131"), "flash64k", chip};
  s.files = {{"ASRE.sav", noise(k64K, 15)}};
  s.keys = "down down a 200 b";
  s.maxSeconds = 6;
  // Start-up: held (1, 2), read back (3); the restore: held (4, 5), read back (6), then its two
  // reads of the banks (7, 8).
  s.prepare = flaky(0x0100, 7);
  const Outcome o = runSlotsave(s);
  EXPECT_TRUE(o.says("The two reads differ: a dirty")) << testing::PrintToString(o.top);
  EXPECT_FALSE(o.file("ASRE-2.sav"));
  EXPECT_EQ(o.chip, chip);
}

// The ROM is searched in pieces of 1 KiB: a string across the end of one is found all the same.
TEST(Checks, ASaveStringAcrossTwoPiecesIsFound) {
  for (std::size_t at : {std::size_t{0x400 - 4}, std::size_t{0x800 - 8}, std::size_t{0x10000 - 4}, std::size_t{0x3FC00 - 8}}) {
    SCOPED_TRACE(at);
    const Outcome o = runSlotsave({makeRom(256 * 1024, "FADE", "EEPROM_V124", at), "eeprom512", noise(512, 1), {}, "", 1});
    EXPECT_EQ(o.top.at(2), "Save: 512byte EEPROM");
  }
}

// A file that starts with the chip's bytes and goes on is no copy of it.
TEST(Checks, ALongerFileIsNotTheSave) {
  const Bytes chip = noise(k32K, 16);
  const Bytes longer = chip + Bytes(16, 0xAB);
  Setting s{makeRom(128 * 1024, "A2CE", "SRAM_V113"), "sram", chip};
  s.files = {{"A2CE.sav", longer}};
  s.keys = kBackUp;
  s.maxSeconds = 3;
  const Outcome o = runSlotsave(s);
  EXPECT_EQ(o.file("A2CE.sav"), longer);
  EXPECT_EQ(o.file("A2CE-2.sav"), chip) << testing::PrintToString(o.top);
}

// A 64 KiB SRAM's byte 0x8000 may already hold what the probe writes to byte 0: it is no mirror.
TEST(Checks, A64KSramWhoseUpperByteLooksLikeAMirrorIs64K) {
  Bytes chip = noise(k64K, 17);
  chip[0x8000] = static_cast<std::uint8_t>(~chip[0]);
  Setting s{makeRom(128 * 1024, "QXYZ"), "sram64k", chip};
  s.keys = kBackUp;
  s.maxSeconds = 3;
  const Outcome o = runSlotsave(s);
  EXPECT_EQ(o.file("QXYZ.sav"), chip) << testing::PrintToString(o.top);
  EXPECT_EQ(o.chip, chip);
}

}  // namespace
}  // namespace slotsave_test
