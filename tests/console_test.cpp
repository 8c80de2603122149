// The simulated console's core: decoding, video memory rules, console time, the trace, and the
// ways a run ends.
#include <gtest/gtest.h>

#include <chrono>

#include "ds/memory.h"
#include "ds/registers.h"
#include "ds/system.h"
#include "sim/console.h"

namespace {

using sim::Clock;
using sim::Width;

TEST(Bus, AddressesThatHitNothingReadZeroAndAreTraced) {
  sim::Console console;
  console.trace().record(true);
  // Unused I/O, main RAM (not modelled), past the end of the ROM window, a host-sized address.
  const std::uintptr_t nowhere[] = {0x04000500, 0x02000000, 0x0B000000, std::uintptr_t{0x7fff12345678}};
  for (std::uintptr_t address : nowhere) {
    SCOPED_TRACE(address);
    EXPECT_EQ(console.read(address, Width::Word), 0u);
    console.write(address, Width::Half, 0x1234);
  }
  const auto& trace = console.trace().accesses();
  ASSERT_EQ(trace.size(), 2 * std::size(nowhere));
  for (const sim::Access& a : trace) EXPECT_FALSE(a.hit) << sim::describe(a);
}

TEST(Bus, VideoAndPaletteMemoryIgnoreByteWrites) {
  sim::Console console;
  console.write(0x04000240, Width::Byte, 0x81);  // bank A: main engine backgrounds
  console.write(0x06000010, Width::Half, 0x1234);
  console.write(0x06000010, Width::Byte, 0xFF);
  EXPECT_EQ(console.read(0x06000010, Width::Half), 0x1234u);
  EXPECT_EQ(console.read(0x06000011, Width::Byte), 0x12u);  // byte reads work

  console.write(0x05000004, Width::Word, 0x7FFF001F);
  console.write(0x05000004, Width::Byte, 0x00);
  EXPECT_EQ(console.mainEngine().bgPalette[2], 0x001F);
  EXPECT_EQ(console.mainEngine().bgPalette[3], 0x7FFF);
  console.write(0x05000400, Width::Half, 0x0006);
  EXPECT_EQ(console.subEngine().bgPalette[0], 0x0006);
}

TEST(Bus, BanksAppearWhereTheirControlByteMapsThem) {
  struct Case {
    const char* name;
    std::uint8_t controlA, controlC;
    std::uint32_t address;
    bool seesA, seesC;
  };
  const Case cases[] = {
      {"both off", 0x00, 0x00, 0x06000000, false, false},
      {"A as main backgrounds", 0x81, 0x00, 0x06000000, true, false},
      {"A enable bit clear", 0x01, 0x00, 0x06000000, false, false},
      {"C as sub backgrounds", 0x00, 0x84, 0x06200000, false, true},
      {"C for sub is not at the main engine's address", 0x00, 0x84, 0x06000000, false, false},
      {"A in plain mode", 0x80, 0x00, 0x06800000, true, false},
      {"last byte of A", 0x81, 0x00, 0x0601FFFE, true, false},
      {"just past A", 0x81, 0x00, 0x06020000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    console.write(0x04000240, Width::Byte, c.controlA);
    console.write(0x04000242, Width::Byte, c.controlC);
    console.write(c.address, Width::Half, 0xA55A);
    const std::uint32_t offset = c.address & 0x1FFFF;
    EXPECT_EQ(console.vram().bankA[offset] == 0x5A, c.seesA);
    EXPECT_EQ(console.vram().bankC[offset] == 0x5A, c.seesC);
  }
}

TEST(Bus, RegistersTakeAnyWidth) {
  sim::Console console;
  console.write(0x04000000, Width::Word, 0x00010100);
  EXPECT_EQ(console.mainEngine().dispcnt, 0x00010100u);
  console.write(0x04000002, Width::Half, 0x0000);  // the upper half alone
  EXPECT_EQ(console.mainEngine().dispcnt, 0x00000100u);
  console.write(0x04001008, Width::Word, 0x00021400);  // BG0CNT and BG1CNT of the sub engine
  EXPECT_EQ(console.subEngine().bgcnt[0], 0x1400);
  EXPECT_EQ(console.subEngine().bgcnt[1], 0x0002);
  console.write(0x04000130, Width::Half, 0x0000);  // KEYINPUT is read-only
  EXPECT_EQ(console.read(0x04000130, Width::Half), 0x03FFu);
}

TEST(Clock, VBlankWaitEndsAtTheNextVBlankStart) {
  sim::Console console;
  console.waitForVBlank();
  EXPECT_EQ(console.clock().now(), Clock::kVBlankStart);
  EXPECT_EQ(console.clock().line(), 192u);
  console.waitForVBlank();  // already in vertical blank: waits for the next one
  EXPECT_EQ(console.clock().now(), Clock::kVBlankStart + Clock::kCyclesPerFrame);
  EXPECT_EQ(Clock::kCyclesPerFrame, 560'190u);
  EXPECT_NEAR(static_cast<double>(Clock::kBusHz) / Clock::kCyclesPerFrame, 59.83, 0.01);
}

TEST(Clock, EveryAccessMovesTimeOn) {
  sim::Console console;
  std::uint64_t before = console.clock().now();
  console.read(0x04000304, Width::Half);
  EXPECT_GT(console.clock().now(), before);
  before = console.clock().now();
  console.read(0x04000500, Width::Half);  // nothing there still takes a bus cycle or two
  EXPECT_GT(console.clock().now(), before);
}

TEST(Trace, RecordsReadModifyWriteInProgramOrder) {
  sim::Console console;
  console.trace().record(true);
  ds::REG_EXMEMCNT |= 0x000F;
  const auto& trace = console.trace().accesses();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_FALSE(trace[0].write);
  EXPECT_EQ(trace[0].value, 0x0080u);  // the ARM7 owns the slot at power-on
  EXPECT_TRUE(trace[1].write);
  EXPECT_EQ(trace[1].value, 0x008Fu);
  EXPECT_EQ(trace[1].address, 0x04000204u);
  EXPECT_EQ(trace[1].width, Width::Half);
  EXPECT_LT(trace[0].time, trace[1].time);
}

struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  ~Counted() { --alive; }
};

TEST(Run, EndsAtTheHaltWithTheProgramsObjectsDestroyed) {
  sim::Console console;
  const sim::RunResult result = console.run([] {
    Counted onTheStack;
    ds::REG_POWCNT1 = ds::POWER_ALL_2D;
    ds::halt();
  });
  EXPECT_EQ(result.end, sim::RunEnd::Halted);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(console.power().powcnt1, ds::POWER_ALL_2D);  // everything stays inspectable
}

TEST(Run, EndsAtTheTimeLimitEvenInABusyLoop) {
  sim::Console console;
  console.clock().setLimit(Clock::fromSeconds(0.5));
  const sim::RunResult result = console.run([] {
    Counted onTheStack;
    for (;;) ds::REG_POWCNT1.read();
  });
  EXPECT_EQ(result.end, sim::RunEnd::TimeLimit);
  EXPECT_EQ(result.cycles, Clock::fromSeconds(0.5));
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Run, AProgramThatReturnsSaysSo) {
  sim::Console console;
  EXPECT_EQ(console.run([] {}).end, sim::RunEnd::Returned);
}

TEST(Keypad, WaitingForAKeyThatNeverComesCostsNoHostTime) {
  sim::Console console;
  console.clock().setLimit(Clock::fromSeconds(600));
  const auto started = std::chrono::steady_clock::now();
  const sim::RunResult result = console.run([] {
    while (ds::REG_KEYINPUT & 0x0001) {
    }
  });
  const auto hostTime = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.end, sim::RunEnd::TimeLimit);
  EXPECT_EQ(result.cycles, Clock::fromSeconds(600));
  // Polling through ten minutes of console time one read at a time would take the host minutes.
  EXPECT_LT(hostTime, std::chrono::seconds(5));
}

TEST(Keypad, APollingLoopSeesThePressAtItsFrame) {
  sim::Console console;
  console.keypad().hold(100, 3, 0x0001);  // A from frame 100
  std::uint64_t seenAt = 0;
  const sim::RunResult result = console.run([&] {
    while (ds::REG_KEYINPUT & 0x0001) {
    }
    seenAt = console.clock().now();
  });
  EXPECT_EQ(result.end, sim::RunEnd::Returned);
  EXPECT_GE(seenAt, 100 * Clock::kCyclesPerFrame);
  EXPECT_LT(seenAt, 100 * Clock::kCyclesPerFrame + 100);
}

TEST(Keypad, KeyinputIsActiveLowAndFollowsTheSchedule) {
  sim::Console console;
  console.keypad().setFromFrame(2, 0x0041);  // A and up
  console.keypad().setFromFrame(4, 0x0080);  // down
  const std::uint64_t frame = Clock::kCyclesPerFrame;
  EXPECT_EQ(console.keypad().keyinputAt(0), 0x03FF);
  EXPECT_EQ(console.keypad().keyinputAt(2 * frame - 1), 0x03FF);
  EXPECT_EQ(console.keypad().keyinputAt(2 * frame), 0x03BE);
  EXPECT_EQ(console.keypad().keyinputAt(4 * frame + 5), 0x037F);
}

}  // namespace
