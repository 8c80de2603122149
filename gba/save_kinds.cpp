/*
 * Finds a game's save kind by a binary search of the generated table, keyed on the game code's
 * first three characters.
 */
#include "save_kinds.h"

#include <cstring>

namespace gba {

// Made from save_kinds.tsv at build time (cmake/save_kinds_table.cmake).
const GameSaveRow kGameSaves[] = {
#include "save_kinds_table.inc"
};
const std::size_t kGameSaveCount = sizeof kGameSaves / sizeof kGameSaves[0];

std::optional<GameSave> gameSaveOf(const char* gameCode) {
  if (!gameCode) return std::nullopt;
  // Zeroed, so key[3] ends the three letters as a C string for strcmp.
  char key[4] = {};
  for (int i = 0; i < 3; ++i) {
    // A code shorter than three characters is never looked up.
    if (gameCode[i] == '\0') return std::nullopt;
    key[i] = gameCode[i];
  }
  std::size_t low = 0;
  std::size_t high = kGameSaveCount;
  // Correct only while kGameSaves stays sorted in strcmp order.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = std::strcmp(kGameSaves[middle].code, key);
    if (order == 0) return kGameSaves[middle].save;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

}  // namespace gba
