/*
 * Keeps the key schedule as a map from console time to the keys held from then on. A KEYINPUT read
 * is answered from the latest change at or before the read's time.
 */
#include "keypad.h"

#include "clock.h"
#include "width.h"

namespace sim {

void Keypad::setFromFrame(std::uint64_t frame, std::uint16_t pressed) {
  // A second call for the same frame replaces the first. Bits above 9 are dropped.
  changes_[frame * Clock::kCyclesPerFrame] = static_cast<std::uint16_t>(pressed & kAllReleased);
}

void Keypad::hold(std::uint64_t frame, std::uint64_t frames, std::uint16_t keys) {
  setFromFrame(frame, keys);
  setFromFrame(frame + frames, 0);
}

std::uint16_t Keypad::pressedAt(std::uint64_t time) const {
  auto after = changes_.upper_bound(time);
  // Before the first change, or when nothing is scheduled, no key is down.
  if (after == changes_.begin()) return 0;
  return std::prev(after)->second;
}

std::optional<std::uint64_t> Keypad::nextChangeAfter(std::uint64_t time) const {
  auto after = changes_.upper_bound(time);
  if (after == changes_.end()) return std::nullopt;
  return after->first;
}

bool Keypad::ioRead(std::uint32_t address, std::uint64_t time, std::uint8_t& byte) const {
  if (address - kAddress >= 2) return false;  // the key script is looked up only for KEYINPUT
  return readLane(keyinputAt(time), kAddress, address, byte);
}

}  // namespace sim
