/*
 * Draws text into a 32-column, 24-row tile map one character at a time. The stream buffer's
 * overflow writes each character as a map cell at the cursor. The stream shares its row, column
 * and palette with that buffer, so Move, Pal and Clear steer where and how later text lands.
 */
#include "mapstream.h"

#include "ds/mmio.h"

namespace {
constexpr uint16_t kColumns = 32;
constexpr uint16_t kRows = 24;  // the rows a 192-line screen shows
constexpr int kNewline = '\n';
}  // namespace

mapstreambuf::mapstreambuf(uint16_t* map, uint16_t& x, uint16_t& y, uint8_t& palette)
    : map(map), x(x), y(y), palette(palette) {}

mapstreambuf::~mapstreambuf() = default;

mapstreambuf::int_type mapstreambuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);

  if (ch == kNewline) {
    // Blank the rest of the row, the cell under the cursor included, with palette 0.
    while (y != kColumns) {
      ds::at(map + x * kColumns + y) = 0;
      ++y;
    }
    ++x;
    y = 0;
  } else {
    // A character's tile is its code minus 31, with the palette in the top four bits: 'A' (65) in
    // palette 1 becomes 34 | 0x1000 = 0x1022.
    ds::at(map + x * kColumns + y) = static_cast<uint16_t>((ch - 31) | (palette << 12));
    ++y;
    if (y == kColumns) {
      ++x;
      y = 0;
    }
  }
  if (x == kRows) {
    x = 0;
    y = 0;
  }
  return traits_type::not_eof(ch);
}

mapstream::mapstream(uint16_t* map)
    : mapstreambuf(map, x, y, palette), std::basic_ostream<char>(static_cast<mapstreambuf*>(this)), x(0), y(0), palette(0) {}

mapstream::~mapstream() = default;

Move::Move(int x, int y) : x(x), y(y) {}

Pal::Pal(int pal) : pal(static_cast<uint8_t>(pal)) {}

mapstream& operator<<(mapstream& out, Move&& move) {
  out.x = static_cast<uint16_t>(move.x);
  out.y = static_cast<uint16_t>(move.y);
  return out;
}

mapstream& operator<<(mapstream& out, Pal&& pal) {
  out.palette = pal.pal;
  return out;
}

mapstream& Clear(mapstream& out) {
  for (int row = 0; row < kRows; ++row) out << '\n';
  return out;
}
