// A screen's picture as it leaves the console: 256 x 192 pixels of 8-bit red, green and blue.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace sim {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

// A 15-bit DS colour (red in bits 0-4, green 5-9, blue 10-14) as the screen shows it: each
// 5-bit channel widened to 8 bits by repeating its top bits, so 31 becomes 255.
constexpr Rgb rgbOf(std::uint16_t colour) {
  auto widen = [](unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
  return {widen(colour & 0x1F), widen((colour >> 5) & 0x1F), widen((colour >> 10) & 0x1F)};
}

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

struct ScreenImage {
  static constexpr unsigned kWidth = 256;
  static constexpr unsigned kHeight = 192;

  Rgb& at(unsigned x, unsigned y) { return pixels[y * kWidth + x]; }
  const Rgb& at(unsigned x, unsigned y) const { return pixels[y * kWidth + x]; }

  std::vector<Rgb> pixels = std::vector<Rgb>(kWidth * kHeight);  // row-major, top row first
};

}  // namespace sim
