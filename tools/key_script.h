// Key scripts for the runner: what a person presses, frame by frame, from power-on.
//
// Tokens are separated by spaces or commas. A key name (a b select start right left up down r l),
// or several joined with '+', holds those keys for 3 frames and then lets go of everything for
// 3 frames; NAME:N holds them for N frames instead (then the same 3 frames up); a bare number N
// waits N frames with no key down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {
class Keypad;
}

namespace runner {

struct KeyStep {
  std::uint16_t keys;  // KEYINPUT bit positions; 0 for a pause
  std::uint64_t frames;
  bool operator==(const KeyStep&) const = default;
};

struct KeyScript {
  std::vector<KeyStep> steps;
  std::optional<std::string> error;  // set when the text could not be read; names the token
};

KeyScript parseKeyScript(std::string_view text);

// Puts the steps on the keypad's schedule, the first one starting at `firstFrame`; returns the
// frame after the last step.
std::uint64_t scheduleKeys(const std::vector<KeyStep>& steps, sim::Keypad& keypad, std::uint64_t firstFrame);

}  // namespace runner
