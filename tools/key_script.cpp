/*
 * Turns key-script text into KeyStep entries and lays them on a keypad's frame schedule.
 * parseKeyScript splits the text on spaces, commas, tabs and newlines. Each token is either a wait
 * or keys with an optional hold, and every key token adds a release step after itself. The first
 * unreadable token empties the steps and sets error, so a caller gets either a whole script or
 * none. scheduleKeys then walks the steps, setting each one's keys at its starting frame and
 * ending with all keys up.
 */
#include "key_script.h"

#include <array>
#include <charconv>

#include "sim/keypad.h"

namespace runner {

namespace {

constexpr std::uint64_t kDefaultHold = 3;
constexpr std::uint64_t kRelease = 3;
constexpr std::uint64_t kMostFrames = 60 * 60 * 60;  // an hour of frames in one token is plenty

struct KeyName {
  std::string_view name;
  std::uint16_t bit;
};
// Each bit is the key's KEYINPUT position, so joined names OR together: "a+b" gives 3.
constexpr std::array<KeyName, 10> kKeys{{{"a", 1 << 0},
                                          {"b", 1 << 1},
                                          {"select", 1 << 2},
                                          {"start", 1 << 3},
                                          {"right", 1 << 4},
                                          {"left", 1 << 5},
                                          {"up", 1 << 6},
                                          {"down", 1 << 7},
                                          {"r", 1 << 8},
                                          {"l", 1 << 9}}};

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text and trailing characters, so "5x" is not a wait, and values over
  // kMostFrames. from_chars takes no sign for an unsigned value, so "-5" fails as well.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > kMostFrames) return std::nullopt;
  return value;
}

// Splits on '+' and requires every part to be a known name. An empty part, as in "a++b" or a
// trailing '+', fails the whole token. A repeated key only sets its bit again.
std::optional<std::uint16_t> keysOf(std::string_view names) {
  std::uint16_t keys = 0;
  while (true) {
    const auto plus = names.find('+');
    const std::string_view name = names.substr(0, plus);
    bool known = false;
    for (const KeyName& k : kKeys) {
      if (k.name == name) {
        keys |= k.bit;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    if (plus == std::string_view::npos) return keys;
    names.remove_prefix(plus + 1);
  }
}

}  // namespace

KeyScript parseKeyScript(std::string_view text) {
  KeyScript script;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" ,\t\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" ,\t\n", start), text.size());
    const std::string_view token = text.substr(start, end - start);
    at = end;

    // A token that reads as a number is a wait, and this is tried before key names. "0" passes and
    // adds a pause of zero frames.
    if (const auto wait = number(token)) {
      script.steps.push_back({0, *wait});
      continue;
    }
    const auto colon = token.find(':');
    const auto keys = keysOf(token.substr(0, colon));
    std::optional<std::uint64_t> hold = kDefaultHold;
    // With a colon the hold must parse, so "a:" fails.
    if (colon != std::string_view::npos) hold = number(token.substr(colon + 1));
    // A zero hold is refused here; a hold above kMostFrames has already become nullopt in number.
    if (!keys || !hold || *hold == 0) {
      // Steps parsed before the bad token are dropped, so a failed script never runs in part.
      script.steps.clear();
      script.error = "cannot read the key token '" + std::string(token) +
                     "': expected a key (a b select start right left up down r l, joined with +), "
                     "KEY:FRAMES with 1 to " + std::to_string(kMostFrames) + " frames, or a number of frames to wait";
      return script;
    }
    script.steps.push_back({*keys, *hold});
    // Every key step gets a release after it: "a:10" gives {1, 10} then {0, 3}.
    script.steps.push_back({0, kRelease});
  }
  return script;
}

std::uint64_t scheduleKeys(const std::vector<KeyStep>& steps, sim::Keypad& keypad, std::uint64_t firstFrame) {
  std::uint64_t frame = firstFrame;
  for (const KeyStep& step : steps) {
    // Each step starts where the previous one ended. For example, {a, 3}, {0, 3}, {0, 60} from
    // frame 100 set keys at 100, 103 and 106, and the function returns 166.
    keypad.setFromFrame(frame, step.keys);
    frame += step.frames;
  }
  // All keys are released at the end even when the last step was a wait, so no key stays down past
  // the script.
  keypad.setFromFrame(frame, 0);
  return frame;
}

}  // namespace runner
