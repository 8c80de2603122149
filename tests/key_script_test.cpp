// Reading the runner's key scripts, and what they put on the console's keypad.
#include <gtest/gtest.h>

#include "key_script.h"
#include "sim/clock.h"
#include "sim/keypad.h"

namespace {

using runner::KeyStep;

TEST(KeyScript, ReadsKeysHoldsAndWaits) {
  struct Case {
    const char* text;
    std::vector<KeyStep> steps;
  };
  // Each key is held 3 frames unless ':n' says otherwise, then released for 3; a bare number waits
  // that many frames, and '+' ORs keys, so a+down is 0x001|0x080 = 0x081.
  const Case cases[] = {
      {"", {}},
      {"a", {{0x001, 3}, {0, 3}}},
      {"down down a", {{0x080, 3}, {0, 3}, {0x080, 3}, {0, 3}, {0x001, 3}, {0, 3}}},
      {"up,1 , l", {{0x040, 3}, {0, 3}, {0, 1}, {0x200, 3}, {0, 3}}},
      {"a:1", {{0x001, 1}, {0, 3}}},
      {"select:20 start", {{0x004, 20}, {0, 3}, {0x008, 3}, {0, 3}}},
      {"a+down", {{0x081, 3}, {0, 3}}},
      {"0 120", {{0, 0}, {0, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const runner::KeyScript script = runner::parseKeyScript(c.text);
    ASSERT_FALSE(script.error) << *script.error;
    EXPECT_EQ(script.steps, c.steps);
  }
}

TEST(KeyScript, RefusesWhatItCannotReadAndNamesTheToken) {
  const char* bad[] = {"x", "a:", "a:0", "a:-1", "a:3x", "A", "a++b", "down:99999999999999999999", "-5", "a:1:2"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Each bad token follows a good key, so the script must be refused whole rather than cut short
    // at the token.
    const runner::KeyScript script = runner::parseKeyScript(std::string("down ") + text);
    ASSERT_TRUE(script.error);
    EXPECT_NE(script.error->find(text), std::string::npos) << *script.error;
    EXPECT_TRUE(script.steps.empty());
  }
}

TEST(KeyScript, SchedulesFromTheFirstFrame) {
  sim::Keypad keypad;
  const auto steps = runner::parseKeyScript("2 a:2 down").steps;
  // From frame 1: wait 2, hold a 2 and release 3, hold down 3 and release 3, so the script ends at
  // frame 14.
  EXPECT_EQ(runner::scheduleKeys(steps, keypad, 1), 1u + 2 + 2 + 3 + 3 + 3);
  const auto at = [&](std::uint64_t frame) { return keypad.pressedAt(frame * sim::Clock::kCyclesPerFrame); };
  // Frames 3-4 show a and 8-10 show down; frame 0 comes before the script starts.
  const std::uint16_t expected[] = {0, 0, 0, 1, 1, 0, 0, 0, 0x80, 0x80, 0x80, 0, 0, 0, 0};
  for (std::uint64_t frame = 0; frame < std::size(expected); ++frame) {
    EXPECT_EQ(at(frame), expected[frame]) << "frame " << frame;
  }
}

}  // namespace
