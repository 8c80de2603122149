/*
 * Scans ROM bytes at 4-byte steps for the first save-library name and copies it with its version
 * digits into a SaveString.
 */
#include "save_string.h"

#include <cstring>

namespace gba {

namespace {

struct LibraryName {
  const char* name;
  std::size_t length;
  DeclaredSave kind;
};
// "SRAM_F_V" is the FRAM build of the SRAM library. No name is a prefix of another.
constexpr LibraryName kLibraryNames[] = {
    {"SRAM_V", 6, DeclaredSave::Sram},         {"SRAM_F_V", 8, DeclaredSave::Sram},
    {"FLASH_V", 7, DeclaredSave::Flash64K},    {"FLASH512_V", 10, DeclaredSave::Flash64K},
    {"FLASH1M_V", 9, DeclaredSave::Flash128K}, {"EEPROM_V", 8, DeclaredSave::Eeprom},
};
constexpr std::size_t kVersionDigits = 3;

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

SaveString findSaveString(const std::uint8_t* bytes, std::size_t size, std::size_t searchEnd) {
  // at + 6 is the shortest name, "SRAM_V". A candidate must start before searchEnd but may read up
  // to `size`.
  for (std::size_t at = 0; at < searchEnd && at + 6 <= size; at += 4) {
    const std::uint8_t first = bytes[at];
    // Every name starts with S, F or E, so other bytes skip the table.
    if (first != 'S' && first != 'F' && first != 'E') continue;
    for (const LibraryName& lib : kLibraryNames) {
      // As no name is a prefix of another, the first match is the only one.
      if (at + lib.length > size || std::memcmp(bytes + at, lib.name, lib.length) != 0) continue;
      SaveString found;
      found.kind = lib.kind;
      found.at = at;
      std::memcpy(found.text, lib.name, lib.length);
      std::size_t n = lib.length;
      // Takes at most three digits, stopping at a non-digit or at `size`. The longest result, 13
      // chars, leaves `text` NUL-terminated.
      for (std::size_t i = at + lib.length; i < size && n < lib.length + kVersionDigits && isDigit(bytes[i]); ++i) {
        found.text[n++] = static_cast<char>(bytes[i]);
      }
      return found;
    }
  }
  // Nothing found: kind None and `at` 0.
  return {};
}

}  // namespace gba
