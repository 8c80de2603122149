// The keys: KEYINPUT sampled once per scan, and the keys that went down between two scans.
#pragma once

#include "ds/registers.h"

namespace ds {

enum Key : std::uint16_t {
  KEY_A = 1 << 0,
  KEY_B = 1 << 1,
  KEY_SELECT = 1 << 2,
  KEY_START = 1 << 3,
  KEY_RIGHT = 1 << 4,
  KEY_LEFT = 1 << 5,
  KEY_UP = 1 << 6,
  KEY_DOWN = 1 << 7,
  KEY_R = 1 << 8,
  KEY_L = 1 << 9,
};
inline constexpr std::uint16_t KEYINPUT_MASK = 0x03FF;

// The arithmetic of a key scan, shared by both halves; each half keeps one of these.
class KeyScanner {
 public:
  void scan() {
    before_ = now_;
    now_ = static_cast<std::uint16_t>(~REG_KEYINPUT.read() & KEYINPUT_MASK);  // KEYINPUT is active-low
  }
  // Keys pressed at the latest scan that were not pressed at the one before; a key already
  // held at the very first scan counts as gone down.
  std::uint16_t down() const { return static_cast<std::uint16_t>(now_ & ~before_); }
  std::uint16_t held() const { return now_; }

 private:
  std::uint16_t now_ = 0;
  std::uint16_t before_ = 0;
};

void scanKeys();
std::uint16_t keysDown();
std::uint16_t keysHeld();

}  // namespace ds
