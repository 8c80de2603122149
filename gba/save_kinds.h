// The save kind of a GBA game by its game code, for the games in save_kinds.tsv (1,715 of some
// 2,500 retail games; its header gives the sources). The first three letters of the code name the
// game; the fourth is its region, which does not change the kind.
//
// Nothing on a cartridge tells a 512-byte EEPROM from an 8 KiB one without writing to it, so for
// EEPROM games this table is where the size comes from. Where a second source gives another size
// for one of a game's codes, the size is not known and the entry says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace gba {

enum class GameSave : std::uint8_t {
  None,         // the game keeps no save
  Sram,         // 32 KiB SRAM or FRAM
  Flash64K,
  Flash128K,
  Eeprom512,
  Eeprom8K,
  EepromSizeUnknown,  // an EEPROM whose sources disagree on its size
};

struct GameSaveRow {
  char code[4];  // three letters and a NUL
  GameSave save;
};

// The table, sorted by code.
extern const GameSaveRow kGameSaves[];
extern const std::size_t kGameSaveCount;

// The game's save, or none for a game the table does not list. `gameCode` is the header's four
// letters (only the first three are looked at).
std::optional<GameSave> gameSaveOf(const char* gameCode);

inline bool isEepromSave(GameSave save) {
  return save == GameSave::Eeprom512 || save == GameSave::Eeprom8K || save == GameSave::EepromSizeUnknown;
}

}  // namespace gba
