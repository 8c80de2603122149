// A GBA cartridge's header, the first 0xC0 bytes of its ROM (GBATEK, GBA Cartridge Header):
// title at 0xA0 (12 bytes), game code at 0xAC (4), maker code at 0xB0 (2), the fixed value 0x96 at
// 0xB2, the version at 0xBC and at 0xBD the complement check, the byte that makes the sum of
// 0xA0-0xBC plus 0x19 come to zero. The GBA's BIOS refuses a cartridge whose check fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gba {

inline constexpr std::size_t kHeaderBytes = 0xC0;
inline constexpr std::size_t kTitleAt = 0xA0, kTitleBytes = 12;
inline constexpr std::size_t kGameCodeAt = 0xAC, kGameCodeBytes = 4;
inline constexpr std::size_t kMakerAt = 0xB0, kMakerBytes = 2;
inline constexpr std::size_t kFixedAt = 0xB2;
inline constexpr std::uint8_t kFixedValue = 0x96;
inline constexpr std::size_t kVersionAt = 0xBC;
inline constexpr std::size_t kComplementAt = 0xBD;

struct Header {
  // The text fields as printable ASCII, NUL-terminated: trailing NULs and spaces dropped, any
  // other byte that is not printable shown as '?'.
  char title[kTitleBytes + 1] = {};
  char gameCode[kGameCodeBytes + 1] = {};
  char maker[kMakerBytes + 1] = {};
  std::uint8_t version = 0;
  bool fixedByte = false;   // 0x96 where it belongs
  bool complement = false;  // the complement check holds

  bool ok() const { return fixedByte && complement; }
};

// The header of `bytes` (the start of a ROM). Fewer than kHeaderBytes give the text there is and
// a header that is not ok.
Header parseHeader(const std::uint8_t* bytes, std::size_t size);

// The complement check's byte for a header's 0xA0-0xBC (what a ROM maker puts at 0xBD).
std::uint8_t complementOf(const std::uint8_t* header);

// Whether the game code is four ASCII letters or digits, fit to name files by.
bool isPlainGameCode(const char* code);

}  // namespace gba
