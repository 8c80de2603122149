// The save library's ID string a GBA game carries in its ROM: the kind of backup memory the game
// was built for, followed by the library's version digits ("FLASH1M_V103"). The strings sit at
// 4-byte-aligned offsets. EEPROM_V does not say which of the two sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba {

enum class DeclaredSave : std::uint8_t { None, Sram, Flash64K, Flash128K, Eeprom };

struct SaveString {
  DeclaredSave kind = DeclaredSave::None;
  std::size_t at = 0;  // offset in the bytes searched
  char text[16] = {};  // as found, with up to three version digits
};

// What a search over a stream must see past the offset it tries: the longest string with its
// digits (13 bytes), rounded up to the strings' alignment.
inline constexpr std::size_t kSaveStringReach = 16;

// The first save string in `bytes` that starts before `searchEnd` (at a multiple of 4), read from
// bytes up to `size`. Searching a stream in pieces whose sizes are multiples of 4: give each piece
// with the last kSaveStringReach bytes of the one before in front of it, and `searchEnd` at size -
// kSaveStringReach except for the last, where it is `size`.
SaveString findSaveString(const std::uint8_t* bytes, std::size_t size, std::size_t searchEnd);

}  // namespace gba
