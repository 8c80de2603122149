// KEYINPUT (0x04000130, 16-bit, read-only): bits 0-9 are A, B, Select, Start, Right, Left, Up,
// Down, R, L, and a key reads 0 while pressed. The keys follow a schedule of changes that take
// effect at frame boundaries, as a person's presses would be seen frame by frame.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace sim {

class Keypad {
 public:
  static constexpr std::uint32_t kAddress = 0x04000130;
  static constexpr std::uint16_t kAllReleased = 0x03FF;

  // From the start of `frame` on, exactly the keys in `pressed` (KEYINPUT bit positions) are down.
  void setFromFrame(std::uint64_t frame, std::uint16_t pressed);
  // Holds `keys` down for `frames` frames from `frame`, then releases everything.
  void hold(std::uint64_t frame, std::uint64_t frames, std::uint16_t keys);

  std::uint16_t pressedAt(std::uint64_t time) const;
  std::uint16_t keyinputAt(std::uint64_t time) const { return static_cast<std::uint16_t>(~pressedAt(time) & kAllReleased); }
  // Console time of the first scheduled change after `time`, if any.
  std::optional<std::uint64_t> nextChangeAfter(std::uint64_t time) const;

  bool ioRead(std::uint32_t address, std::uint64_t time, std::uint8_t& byte) const;
  bool ioWrite(std::uint32_t address) const { return address - kAddress < 2; }  // read-only: dropped

 private:
  std::map<std::uint64_t, std::uint16_t> changes_;  // console time -> keys down from then on
};

}  // namespace sim
