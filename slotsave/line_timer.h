// Time-outs for the flash chips, counted in scanlines. The ARM9 has no free-running clock the
// program sets up, but DISPSTAT's horizontal-blank flag (0x04000004 bit 1) rises once every
// line, 2,130 bus cycles (about 63.6 us), whatever else the program does, as long as it looks
// at least once per horizontal blank (594 cycles): every polling loop here does.
#pragma once

#include <cstdint>

#include "ds/mmio.h"

inline constexpr ds::Register<std::uint16_t> REG_DISPSTAT{0x04000004};
inline constexpr std::uint16_t DISPSTAT_IN_HBLANK = 0x0002;

// Scanlines in `ms` milliseconds, rounded up: 33,513,982 bus cycles a second, 2,130 a line.
constexpr std::uint32_t linesIn(std::uint32_t ms) { return (ms * 33'514u + 2'129u) / 2'130u; }

class LineTimer {
 public:
  // Runs for at least `lines` whole lines from now: the line under way does not count.
  explicit LineTimer(std::uint32_t lines);
  // Looks at DISPSTAT once; true when the time is up.
  bool expired();

 private:
  std::uint32_t left_;
  bool inHBlank_;
};
