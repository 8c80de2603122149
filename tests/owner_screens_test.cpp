// What an owner sees of slotsave where a screen used to leave them guessing: a file with an
// emulator's trailer, a backup stored under a number, a message after an action that wrote
// nothing, an EEPROM game's restore entry, a slotsave.tmp a power cut left, and the log of a
// restore. Each row plays the owner's keys and checks the screens, and the card or the log where
// the row is about them.
#include <gtest/gtest.h>

#include "slotsave_run.h"

namespace slotsave_test {
namespace {

struct SeenCase {
  const char* name;
  const char* kind;                        // --backup
  std::size_t chipBytes;
  Bytes rom;
  std::map<std::string, Bytes> before;     // on the card
  std::string keys;
  std::vector<std::string> top;            // lines the top screen shows, one under the other
  std::vector<std::string> notOnTop;       // lines it must not show
  std::string highlighted;                 // the lower screen's highlighted line; "": none
  std::map<std::string, std::optional<Bytes>> after;  // files on the card afterwards; nullopt: none
  std::vector<std::string> log;            // parts of slotsave.log
  std::optional<Bytes> chipAfter = {};     // the cartridge's save afterwards; none: as before
};

void PrintTo(const SeenCase& c, std::ostream* out) { *out << c.name; }

Bytes chipOf(const SeenCase& c) { return noise(c.chipBytes, 5); }

// Whether `block` shows as consecutive lines of `lines`.
bool showsBlock(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
  return std::search(lines.begin(), lines.end(), block.begin(), block.end()) != lines.end();
}

class OwnerScreens : public testing::TestWithParam<SeenCase> {};

TEST_P(OwnerScreens, SayWhatHappenedAndWhatToDo) {
  const SeenCase& c = GetParam();
  const Bytes chip = chipOf(c);
  Setting s{c.rom, c.kind, chip, c.before, c.keys, 30};
  const Outcome o = runSlotsave(s);
  EXPECT_TRUE(showsBlock(o.top, c.top)) << testing::PrintToString(o.top);
  for (const std::string& line : c.notOnTop) EXPECT_FALSE(o.says(line)) << line;
  EXPECT_EQ(o.highlighted, c.highlighted) << testing::PrintToString(o.bottom);
  for (const auto& [name, bytes] : c.after) EXPECT_EQ(o.file(name), bytes) << name;
  const std::optional<Bytes> log = o.file("slotsave.log");
  const std::string logText = log ? std::string(log->begin(), log->end()) : "";
  for (const std::string& part : c.log) EXPECT_NE(logText.find(part), std::string::npos) << part << " in:\n" << logText;
  EXPECT_EQ(o.chip, c.chipAfter.value_or(chip));
  EXPECT_EQ(o.cardDamage, "");
  EXPECT_EQ(o.status, runner::kWaitingForKeys) << "back at a key wait when the script is over";
}

const Bytes kOther64 = noise(k64K, 6);
const Bytes kTrailed = noise(k128K + 16, 7);
const Bytes kSave64 = noise(k64K, 8);
const Bytes kEepromFile = noise(512, 9);
const Bytes kLeftover = noise(1000, 10);

// The chips are noise(chipBytes, 5), as chipOf makes them.
const SeenCase kSeenCases[] = {
    // A file an emulator wrote, its clock after the save: the screen names the extra and the cure.
    {"TrailerNamed", "flash128k", k128K, makeRom(64 * 1024, "AF1E", "FLASH1M_V103"), {{"AF1E.sav", kTrailed}},
     kRestore,
     {"AF1E.sav: 131088 bytes", "128Kbyte Flash takes", "131072 bytes.", "16 bytes too many: an",
      "emulator's extra. Cut them", "with slotcopy-inspect", "--cut-trailer on a PC.", "Nothing was written."},
     {}, "", {{"AF1E.sav", kTrailed}, {"AF1E-2.sav", std::nullopt}}, {"\trefused: file size\n"}},
    // CODE.sav holds an older save: the new one is CODE-2.sav, which emulators will not find.
    {"NewestNamed", "flash64k", k64K, makeRom(64 * 1024, "CODE", "FLASH512_V131"), {{"CODE.sav", kOther64}}, kBackUp,
     {"Done. Read back and verified.", "", "Newest: CODE-2.sav.", "Emulators and Restore take",
      "CODE.sav: rename it on a PC."},
     {}, "Back up the save", {{"CODE.sav", kOther64}, {"CODE-2.sav", noise(k64K, 5)}}, {}},
    // A refused restore, then A "to confirm": the refusal stays, the highlight on its entry, and
    // no backup is started.
    {"RefusalStays", "flash128k", k128K, makeRom(64 * 1024, "REST", "FLASH1M_V103"), {{"REST.sav", kSave64}},
     std::string(kRestore) + " 60 a",
     {"REST.sav: 65536 bytes", "128Kbyte Flash takes", "131072 bytes.", "Nothing was written."}, {},
     "Restore REST.sav", {{"REST.sav", kSave64}, {"REST-2.sav", std::nullopt}}, {}},
    // An EEPROM game: the third entry stays in its place, says so, and A on it does nothing.
    {"EepromRestoreNotOffered", "eeprom512", 512, makeRom(64 * 1024, "FADE", "EEPROM_V124"),
     {{"FADE.sav", kEepromFile}}, kRestore, {"Save: 512byte EEPROM"}, {"EEPROM saves are not restored:"},
     "(Restore: not for EEPROM)", {{"FADE.sav", kEepromFile}, {"slotsave.log", std::nullopt}}, {}},
    // A power cut in the middle of a write left slotsave.tmp: removed, and said once.
    {"LeftoverSaid", "sram", k32K, makeRom(64 * 1024, "TMPS", "SRAM_V113"), {{"slotsave.tmp", kLeftover}}, "",
     {"A slotsave.tmp was left by a", "power cut: removed. Let a PC", "check the card (see the guide)."}, {},
     "Back up the save", {{"slotsave.tmp", std::nullopt}}, {}},
    // The restore's line names the backup it kept; the copy of the game's line names the kind.
    {"LogNamesBackupAndKind", "flash64k", k64K, makeRom(64 * 1024, "REST", "FLASH512_V131"), {{"REST.sav", kSave64}},
     std::string(kRestore) + " 120 a 600 up a", {"Copy the game: REST.gba"}, {}, "Copy the game",
     {{"REST-2.sav", noise(k64K, 5)}},
     {"\t64Kbyte Flash (Panasonic)\trestore\tREST.sav\t65536\t", "\twritten and verified; backup: REST-2.sav\n",
      "\t64Kbyte Flash (Panasonic)\trom copy\tREST.gba\t65536\t"},
     kSave64},
};
INSTANTIATE_TEST_SUITE_P(Items, OwnerScreens, testing::ValuesIn(kSeenCases),
                         [](const testing::TestParamInfo<SeenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace slotsave_test
