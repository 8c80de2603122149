#include "eeprom_sizes.h"

#include <cstring>

namespace {

// Games known to keep their save in an EEPROM, from the game database of the NanoBoyAdvance
// emulator (src/platform/core/src/game_db.cc, adapted there from VisualBoyAdvance-M's
// vba-over.ini), whose authors say some of its EEPROM sizes are uncertain. A partial list: a game
// not here needs the owner's pick.
constexpr char kSmall[][5] = {
    "A9DP", "AAOJ", "ALUE", "ALUP", "BGDE", "BGDP", "BJBE", "BJBJ", "BL8E", "FADE", "FADJ", "FBFJ",
    "FBME", "FCLJ", "FDDJ", "FDKE", "FDME", "FDMJ", "FFMJ", "FGGJ", "FGZJ", "FICE", "FM2J", "FMBJ",
    "FMKJ", "FMRE", "FNMJ", "FP7E", "FSME", "FTBJ", "FTKJ", "FTUJ", "FTWJ", "FWCJ", "FXVE",
};
constexpr char kLarge[][5] = {
    "ALFE", "ALFJ", "ALFP", "ALGE", "ALGP", "AR8E", "AROP", "BDBE", "BDBP", "BDKJ", "BG3E", "BLFE",
    "BT4E", "BUFE", "FEBE", "FLBE", "FLBJ", "FMRJ", "FPTJ", "FSDJ", "FSRJ", "FZLE", "KHPJ", "KYGE",
    "KYGJ", "KYGP",
};

template <std::size_t N>
bool listed(const char (&codes)[N][5], const char* code) {
  for (const char* listedCode : codes) {
    if (std::strcmp(listedCode, code) == 0) return true;
  }
  return false;
}

}  // namespace

std::optional<SaveKind> eepromKindOf(const char* gameCode) {
  if (listed(kSmall, gameCode)) return SaveKind::Eeprom512;
  if (listed(kLarge, gameCode)) return SaveKind::Eeprom8K;
  return std::nullopt;
}
