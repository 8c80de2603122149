// File names as PCs write them: a long name of up to 255 UTF-16 units spread over long-name
// slots, and beside it an 8.3 short name made the usual way (upper case, illegal characters as
// '_', a "~N" tail when the long name does not fit), tied to the long name by a checksum.
// Lookup ignores case (ASCII and Latin-1 letters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fat {

inline constexpr std::size_t kMaxNameUnits = 255;
inline constexpr std::size_t kUnitsPerSlot = 13;

// A name as the file system stores it: UTF-16, without trailing dots and spaces (which PCs drop).
struct LongName {
  std::uint16_t units[kMaxNameUnits];
  std::size_t length = 0;
  std::size_t slots() const { return (length + kUnitsPerSlot - 1) / kUnitsPerSlot; }
};

// Converts a path component from UTF-8. False for invalid UTF-8, an empty name, ".", "..",
// characters PCs forbid in names (control characters and " * / : < > ? \ |), or one too long.
bool parseLongName(std::string_view utf8, LongName& out);

std::uint16_t foldCase(std::uint16_t unit);

// The 11 bytes of a short name: 8 of base, 3 of extension, space-padded.
using ShortName = std::uint8_t[11];

std::uint8_t shortNameChecksum(const std::uint8_t* name);

// The short name when `name` already is a valid upper-case 8.3 name; it then needs no long
// name slots.
bool exactShortName(const LongName& name, ShortName out);

// The basis of a generated short name. Returns true when it lost information (a character
// replaced or dropped, a part cut short), in which case it needs a "~N" tail.
bool basisShortName(const LongName& name, ShortName out);

// Puts "~n" at the end of the base part, cutting the base to make room.
void addNumericTail(ShortName name, std::uint32_t n);

// The n for which `entry` is `basis` with "~n" added; 0 when it is no such name.
std::uint32_t numericTailOf(const std::uint8_t* entry, const ShortName basis);

// True when the short name, shown as "BASE.EXT", equals `name` ignoring case.
bool shortNameMatches(const std::uint8_t* entry, const LongName& name);

// Long-name slot handling. A slot holds 13 units of the name; `ordinal` counts from 1 at the
// start of the name, and the last slot (written first on disk) has 0x40 added.
void fillLongNameSlot(std::uint8_t* slot, const LongName& name, unsigned ordinal, std::uint8_t checksum);
// Compares the part of `name` a slot holds, ignoring case; the last slot must end the name.
bool longNameSlotMatches(const std::uint8_t* slot, const LongName& name, unsigned ordinal, bool last);

}  // namespace fat
