// The game table built into the programs against the list it is made from: every row of
// gba/save_kinds.tsv, and nothing else, with the games whose two sources disagree on the EEPROM
// size marked as not known.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "gba/save_kinds.h"

namespace {

using gba::GameSave;

struct Row {
  std::string kind;
  std::string other;
};

std::map<std::string, Row> readList() {
  std::ifstream in(SLOTCOPY_SAVE_KINDS_TSV);
  EXPECT_TRUE(in) << SLOTCOPY_SAVE_KINDS_TSV;
  std::map<std::string, Row> rows;
  std::string line;
  bool heading = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!heading) {
      heading = true;
      continue;
    }
    std::istringstream fields(line);
    std::string code, kind, other;
    std::getline(fields, code, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, other, '\t');
    rows[code] = {kind, other};
  }
  return rows;
}

GameSave expected(const Row& row) {
  if (row.kind.starts_with("eeprom") && row.other != "-") return GameSave::EepromSizeUnknown;
  const std::map<std::string, GameSave> kinds = {
      {"none", GameSave::None},          {"sram", GameSave::Sram},           {"flash64k", GameSave::Flash64K},
      {"flash128k", GameSave::Flash128K}, {"eeprom512", GameSave::Eeprom512}, {"eeprom8k", GameSave::Eeprom8K},
  };
  return kinds.at(row.kind);
}

TEST(SaveKinds, TheBuiltTableIsTheList) {
  const std::map<std::string, Row> rows = readList();
  EXPECT_EQ(rows.size(), 1715u);
  EXPECT_EQ(gba::kGameSaveCount, rows.size());
  for (const auto& [code, row] : rows) {
    // Any region letter: only the first three name the game.
    for (const char region : {'E', 'J', 'P'}) {
      const std::string gameCode = code + region;
      ASSERT_EQ(gba::gameSaveOf(gameCode.c_str()), expected(row)) << gameCode;
    }
  }
}

TEST(SaveKinds, RowsOfEachKind) {
  struct Case {
    const char* code;
    std::optional<GameSave> save;
  };
  const Case cases[] = {
      {"A2CE", GameSave::Sram},       // Castlevania - Aria of Sorrow
      {"ASRJ", GameSave::Flash64K},   // Super Robot Taisen A
      {"AXVE", GameSave::Flash128K},  // Pokemon Ruby
      {"FADE", GameSave::Eeprom512},
      {"ALFE", GameSave::Eeprom8K},
      {"BDBE", GameSave::EepromSizeUnknown},  // Dragon Ball Z - Taiketsu: 512 here, 8 KiB in the other
      {"KYGP", GameSave::EepromSizeUnknown},
      {"QXYZ", std::nullopt},         // not listed
      {"A2", std::nullopt},           // too short to name a game
  };
  for (const Case& c : cases) EXPECT_EQ(gba::gameSaveOf(c.code), c.save) << c.code;
  int none = 0;
  int unknown = 0;
  for (std::size_t i = 0; i < gba::kGameSaveCount; ++i) {
    none += gba::kGameSaves[i].save == GameSave::None;
    unknown += gba::kGameSaves[i].save == GameSave::EepromSizeUnknown;
  }
  EXPECT_EQ(none, 433);
  EXPECT_EQ(unknown, 7);  // ALG AR8 ARO BDB FMR KHP KYG
}

}  // namespace
