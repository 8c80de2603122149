// A text output stream whose characters land straight in a text background's tile map.
//
// Each character becomes one map entry: tile (code - 31), so that the font's tile 1 is the
// space, with the stream's palette in bits 12-15. The cursor (x = row 0-23, y = column 0-31)
// lives in the stream; a character in column 31 moves it to the next row, leaving row 23 moves
// it back to the top, and a newline blanks the rest of its row. Nothing scrolls.
#pragma once

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <type_traits>
#include <utility>

class mapstreambuf : public std::basic_streambuf<char> {
 public:
  mapstreambuf(uint16_t* map, uint16_t& x, uint16_t& y, uint8_t& palette);
  virtual ~mapstreambuf();

  int_type overflow(int_type ch) override;

 private:
  uint16_t* map;
  uint16_t& x;
  uint16_t& y;
  uint8_t& palette;
};

class mapstream : private mapstreambuf, public std::basic_ostream<char> {
 public:
  uint16_t x;
  uint16_t y;
  uint8_t palette;

  explicit mapstream(uint16_t* map);
  virtual ~mapstream();

  // Formatted insertion as on any output stream, but the chain goes on as a mapstream, so that
  // Move and Pal can follow: s << Move(1, 0) << "text\n" << Pal(0).
  template <typename T>
    requires(!std::is_invocable_v<T, mapstream&>)
  mapstream& operator<<(T&& value) {
    static_cast<std::basic_ostream<char>&>(*this) << std::forward<T>(value);
    return *this;
  }

  // Manipulators that work on a mapstream (Clear).
  template <typename Manipulator>
    requires std::is_invocable_r_v<mapstream&, Manipulator, mapstream&>
  mapstream& operator<<(Manipulator&& manipulator) {
    return std::forward<Manipulator>(manipulator)(*this);
  }
};

// Puts the cursor at row x, column y.
class Move {
 public:
  Move(int x, int y);
  friend mapstream& operator<<(mapstream& out, Move&& move);

 private:
  int x;
  int y;
};

// Sets the palette of the characters that follow.
class Pal {
 public:
  explicit Pal(int pal);
  friend mapstream& operator<<(mapstream& out, Pal&& pal);

 private:
  uint8_t pal;
};

mapstream& operator<<(mapstream& out, Move&& move);
mapstream& operator<<(mapstream& out, Pal&& pal);

// Writes 24 newlines: from column 0, every row is blanked and the cursor ends where it began.
mapstream& Clear(mapstream& out);
