#include "names.h"

#include <cstring>

namespace fat {

namespace {

// Byte offsets of the 13 name units inside a long-name slot.
constexpr std::uint8_t kSlotUnitOffsets[kUnitsPerSlot] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool forbiddenInLongName(std::uint32_t c) {
  return c < 0x20 || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' ||
         c == '?' || c == '\\' || c == '|';
}

// Names are UTF-16 units, never bytes: a unit such as U+0100 or U+075F must not be taken for
// its low byte (0x00, the end-of-directory mark; 0x5F, '_').
bool allowedInShortName(std::uint16_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr char kPunctuation[] = "!#$%&'()-@^_`{}~";
  for (std::size_t i = 0; i + 1 < sizeof kPunctuation; ++i) {
    if (c == static_cast<std::uint8_t>(kPunctuation[i])) return true;
  }
  return false;
}

std::uint16_t upper(std::uint16_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint16_t>(c - 32) : c;
}

// Decodes one UTF-8 character; 0 characters consumed means invalid.
std::size_t decodeUtf8(std::string_view s, std::size_t at, std::uint32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || at + length > s.size()) return 0;
  std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  out = c;
  return length;
}

}  // namespace

std::uint16_t foldCase(std::uint16_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<std::uint16_t>(c - 32);
  return c;
}

bool parseLongName(std::string_view utf8, LongName& out) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    std::uint32_t c = 0;
    const std::size_t used = decodeUtf8(utf8, at, c);
    if (used == 0 || forbiddenInLongName(c)) return false;
    at += used;
    const std::size_t units = c >= 0x10000 ? 2 : 1;
    if (length + units > kMaxNameUnits) return false;
    if (units == 2) {
      c -= 0x10000;
      out.units[length++] = static_cast<std::uint16_t>(0xD800 | c >> 10);
      out.units[length++] = static_cast<std::uint16_t>(0xDC00 | (c & 0x3FF));
    } else {
      out.units[length++] = static_cast<std::uint16_t>(c);
    }
  }
  while (length > 0 && (out.units[length - 1] == '.' || out.units[length - 1] == ' ')) --length;
  out.length = length;
  // "." and ".." are the directory's own links; a name of dots and spaces only is none at all.
  return length > 0;
}

std::uint8_t shortNameChecksum(const std::uint8_t* name) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

bool exactShortName(const LongName& name, ShortName out) {
  std::memset(out, ' ', 11);
  std::size_t base = 0;
  std::size_t ext = 0;
  bool inExtension = false;
  for (std::size_t i = 0; i < name.length; ++i) {
    const std::uint16_t c = name.units[i];
    if (c == '.') {
      if (inExtension || base == 0) return false;
      inExtension = true;
    } else if (!allowedInShortName(c)) {
      return false;
    } else if (inExtension) {
      if (ext == 3) return false;
      out[8 + ext++] = static_cast<std::uint8_t>(c);
    } else {
      if (base == 8) return false;
      out[base++] = static_cast<std::uint8_t>(c);
    }
  }
  return base > 0;
}

bool basisShortName(const LongName& name, ShortName out) {
  std::memset(out, ' ', 11);
  bool lossy = false;
  std::size_t lastDot = name.length;
  for (std::size_t i = 0; i < name.length; ++i) {
    if (name.units[i] == '.') lastDot = i;
  }
  // Leading dots are no extension separator (".profile" has a base, no extension).
  std::size_t start = 0;
  while (start < name.length && (name.units[start] == '.' || name.units[start] == ' ')) ++start;
  if (start > 0) lossy = true;
  if (lastDot < start) lastDot = name.length;

  // Copies the characters of [from, to) that a short name can hold, up to `room` of them.
  const auto copy = [&](std::size_t from, std::size_t to, std::uint8_t* dest, std::size_t room) {
    std::size_t used = 0;
    for (std::size_t i = from; i < to; ++i) {
      const std::uint16_t c = upper(name.units[i]);
      if (c == ' ' || c == '.') {
        lossy = true;  // spaces and inner dots are dropped
        continue;
      }
      if (used == room) {
        lossy = true;
        break;
      }
      if (allowedInShortName(c)) {
        dest[used++] = static_cast<std::uint8_t>(c);
      } else {
        dest[used++] = '_';
        lossy = true;
        // A surrogate pair is one character: one '_' for both halves.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < to) ++i;
      }
    }
    return used;
  };
  const std::size_t baseLength = copy(start, lastDot, out, 8);
  if (lastDot < name.length) copy(lastDot + 1, name.length, out + 8, 3);
  if (baseLength == 0) {
    out[0] = '_';
    lossy = true;
  }
  return lossy;
}

void addNumericTail(ShortName name, std::uint32_t n) {
  char tail[12];
  int length = 0;
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  tail[length++] = '~';
  while (count > 0) tail[length++] = digits[--count];

  int base = 8;
  while (base > 0 && name[base - 1] == ' ') --base;
  int at = base + length <= 8 ? base : 8 - length;
  for (int i = 0; i < length; ++i) name[at + i] = static_cast<std::uint8_t>(tail[i]);
  for (int i = at + length; i < 8; ++i) name[i] = ' ';
}

std::uint32_t numericTailOf(const std::uint8_t* entry, const ShortName basis) {
  int tilde = 0;
  while (tilde < 8 && entry[tilde] != '~') ++tilde;
  std::uint32_t n = 0;
  int digits = 0;
  for (int i = tilde + 1; i < 8 && entry[i] >= '0' && entry[i] <= '9'; ++i, ++digits) {
    n = n * 10 + static_cast<std::uint32_t>(entry[i] - '0');
  }
  if (tilde == 8 || digits == 0 || digits > 6 || entry[tilde + 1] == '0') return 0;
  ShortName candidate;
  std::memcpy(candidate, basis, sizeof candidate);
  addNumericTail(candidate, n);
  return std::memcmp(candidate, entry, sizeof candidate) == 0 ? n : 0;
}

bool shortNameMatches(const std::uint8_t* entry, const LongName& name) {
  std::uint16_t shown[12];
  std::size_t length = 0;
  for (int i = 0; i < 8 && entry[i] != ' '; ++i) {
    shown[length++] = i == 0 && entry[0] == 0x05 ? 0xE5 : entry[i];
  }
  if (entry[8] != ' ') {
    shown[length++] = '.';
    for (int i = 8; i < 11 && entry[i] != ' '; ++i) shown[length++] = entry[i];
  }
  if (length != name.length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    // Bytes above 0x7F are in the PC's code page, which we do not translate: they only ever
    // match through the long name.
    if (shown[i] > 0x7F || foldCase(shown[i]) != foldCase(name.units[i])) return false;
  }
  return true;
}

void fillLongNameSlot(std::uint8_t* slot, const LongName& name, unsigned ordinal, std::uint8_t checksum) {
  std::memset(slot, 0, 32);
  const bool last = ordinal == name.slots();
  slot[0] = static_cast<std::uint8_t>(ordinal | (last ? 0x40 : 0));
  slot[11] = 0x0F;  // read-only, hidden, system, volume: the long-name slot mark
  slot[13] = checksum;
  const std::size_t first = (ordinal - 1) * kUnitsPerSlot;
  for (std::size_t i = 0; i < kUnitsPerSlot; ++i) {
    const std::size_t at = first + i;
    // The name ends with one 0x0000 when it does not fill the slot, then 0xFFFF padding.
    const std::uint16_t unit = at < name.length ? name.units[at] : at == name.length ? 0x0000 : 0xFFFF;
    slot[kSlotUnitOffsets[i]] = static_cast<std::uint8_t>(unit);
    slot[kSlotUnitOffsets[i] + 1] = static_cast<std::uint8_t>(unit >> 8);
  }
}

bool longNameSlotMatches(const std::uint8_t* slot, const LongName& name, unsigned ordinal, bool last) {
  const std::size_t first = (ordinal - 1) * kUnitsPerSlot;
  if (first >= name.length || (last && name.length > first + kUnitsPerSlot)) return false;
  for (std::size_t i = 0; i < kUnitsPerSlot; ++i) {
    const std::size_t at = first + i;
    const std::uint16_t unit = static_cast<std::uint16_t>(slot[kSlotUnitOffsets[i]] | slot[kSlotUnitOffsets[i] + 1] << 8);
    if (at < name.length) {
      if (foldCase(unit) != foldCase(name.units[at])) return false;
    } else {
      return unit == 0x0000;  // the name must end here, not go on
    }
  }
  return true;
}

}  // namespace fat
