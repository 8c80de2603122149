// The simulated console's core: decoding, video memory rules, engine power, interrupts, console
// time, the trace, and the ways a run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ds/bios.h"
#include "ds/memory.h"
#include "ds/registers.h"
#include "ds/system.h"
#include "sim/console.h"
#include "sim/game_pak.h"
#include "sim/rom_image.h"

namespace {

using sim::Clock;
using sim::Width;

TEST(Bus, AnAccessNothingAnswersEndsTheRunNamingIt) {
  struct Case {
    std::uintptr_t address;
    Width width;
    bool write;
    const char* fault;
  };
  const Case cases[] = {
      {0x04000500, Width::Word, false, "32-bit read at 0x04000500, where nothing answers"},    // unused I/O
      {0x04000206, Width::Half, true, "16-bit write at 0x04000206, where nothing answers"},   // just past EXMEMCNT
      {0x04000204, Width::Word, false, "32-bit read at 0x04000204, where nothing answers"},   // EXMEMCNT and a gap
      {0x02000000, Width::Word, true, "32-bit write at 0x02000000, where nothing answers"},   // main RAM
      {0x05000200, Width::Half, true, "16-bit write at 0x05000200, where nothing answers"},   // sprite palette
      {0x06000000, Width::Half, false, "16-bit read at 0x06000000, where nothing answers"},   // no bank mapped
      {0x0B000000, Width::Byte, false, "8-bit read at 0x0b000000, where nothing answers"},    // past the slot
      {0x7fff12345678, Width::Byte, true, "8-bit write at 0x7fff12345678, where nothing answers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    sim::Console console;
    console.trace().record(true);
    bool after = false;
    const sim::RunResult result = console.run([&] {
      if (c.write) console.write(c.address, c.width, 0x12);
      else console.read(c.address, c.width);
      after = true;
    });
    EXPECT_EQ(result.end, sim::RunEnd::Fault);
    EXPECT_EQ(result.fault, c.fault);
    EXPECT_FALSE(after) << "the program went on";
    ASSERT_EQ(console.trace().accesses().size(), 1u) << "the access is still traced";
    EXPECT_FALSE(console.trace().accesses()[0].hit);
    // A test driving the bus itself is told the same.
    EXPECT_THROW(console.read(c.address, c.width), sim::RunStopped);
  }
}

TEST(Bus, VideoAndPaletteMemoryIgnoreByteWrites) {
  sim::Console console;
  console.power().powcnt1 = ds::POWER_ALL_2D;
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
    if (c.seesA || c.seesC) console.write(c.address, Width::Half, 0xA55A);
    else EXPECT_THROW(console.write(c.address, Width::Half, 0xA55A), sim::RunStopped);
    const std::uint32_t offset = c.address & 0x1FFFF;
    EXPECT_EQ(console.vram().bankA[offset] == 0x5A, c.seesA);
    EXPECT_EQ(console.vram().bankC[offset] == 0x5A, c.seesC);
  }
}

TEST(Bus, RegistersTakeAnyWidth) {
  sim::Console console;
  console.power().powcnt1 = ds::POWER_ALL_2D;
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

// An engine without power keeps its registers and palette as they were: writes do not take and
// its palette reads zero. POWCNT1 itself, the bank controls and video memory do not depend on it.
TEST(Bus, AnEngineWithoutPowerTakesNoWrites) {
  struct Case {
    const char* name;
    std::uint16_t powcnt1;
    bool mainTakes, subTakes;
  };
  const Case cases[] = {
      {"as a loader leaves it", 0x8000, false, false},
      {"LCDs only", ds::POWER_LCD, false, false},
      {"engine A only", ds::POWER_2D_A, true, false},
      {"engine B only", ds::POWER_2D_B, false, true},
      {"both", ds::POWER_ALL_2D, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    console.power().powcnt1 = 0x0000;
    console.write(0x04000304, Width::Half, c.powcnt1);
    EXPECT_EQ(console.power().powcnt1, c.powcnt1);
    console.write(0x04000000, Width::Word, 0x00010100);  // DISPCNT
    console.write(0x04001008, Width::Half, 0x1400);      // sub BG0CNT
    console.write(0x04000010, Width::Half, 0x0007);      // main BG0HOFS
    console.write(0x05000002, Width::Half, 0x7FFF);
    console.write(0x05000404, Width::Word, 0x12345678);
    EXPECT_EQ(console.mainEngine().dispcnt, c.mainTakes ? 0x00010100u : 0u);
    EXPECT_EQ(console.mainEngine().hofs[0], c.mainTakes ? 7 : 0);
    EXPECT_EQ(console.subEngine().bgcnt[0], c.subTakes ? 0x1400 : 0);
    EXPECT_EQ(console.read(0x05000002, Width::Half), c.mainTakes ? 0x7FFFu : 0u);
    EXPECT_EQ(console.read(0x05000404, Width::Word), c.subTakes ? 0x12345678u : 0u);

    console.mainEngine().bgPalette[5] = 0x1234;  // kept while the power is off, read as zero
    EXPECT_EQ(console.read(0x0500000A, Width::Half), c.mainTakes ? 0x1234u : 0u);
    console.write(0x04000240, Width::Byte, 0x81);
    console.write(0x06000000, Width::Half, 0xBEEF);
    EXPECT_EQ(console.vram().bankA[0], 0xEF);
  }
}

TEST(Interrupts, StartAsTheHandheldsStartUpLeavesThem) {
  sim::Console console;
  EXPECT_EQ(console.read(0x04000208, Width::Word), 1u);       // IME
  EXPECT_EQ(console.read(0x04000210, Width::Word), 1u);       // IE: vertical blank
  EXPECT_EQ(console.read(0x04000214, Width::Word), 0u);       // IF
  EXPECT_EQ(console.read(0x04000004, Width::Half) & 0x38, 0x08u);  // DISPSTAT: vertical-blank IRQ
}

TEST(Interrupts, TheVBlankWaitNeedsImeIeAndDispstat) {
  struct Case {
    const char* name;
    std::uint32_t address;
    Width width;
    std::uint32_t value;
    bool wakes;
  };
  const Case cases[] = {
      {"all three on", 0x04000208, Width::Word, 1, true},
      {"IME cleared", 0x04000208, Width::Word, 0, false},
      {"IME cleared by a byte store", 0x04000208, Width::Byte, 0, false},
      {"IE without the vertical blank", 0x04000210, Width::Word, 0x0002, false},
      {"DISPSTAT without the vertical-blank IRQ", 0x04000004, Width::Half, 0x0000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    console.clock().setLimit(Clock::fromSeconds(1));
    std::uint64_t woke = 0;
    const sim::RunResult result = console.run([&] {
      console.write(c.address, c.width, c.value);
      ds::swiWaitForVBlank();
      woke = console.clock().now();
      ds::swiWaitForVBlank();
    });
    if (c.wakes) {
      EXPECT_EQ(result.end, sim::RunEnd::Returned);
      EXPECT_EQ(woke, Clock::kVBlankStart);
      EXPECT_EQ(result.cycles, Clock::kVBlankStart + Clock::kCyclesPerFrame);
    } else {
      EXPECT_EQ(result.end, sim::RunEnd::TimeLimit) << "the DS sleeps until it is switched off";
      EXPECT_EQ(woke, 0u);
      EXPECT_EQ(result.cycles, Clock::fromSeconds(1));
    }
  }
}

TEST(Interrupts, IfRaisesAVBlankNobodyTookAndAWrittenOneClearsIt) {
  sim::Console console;
  console.write(0x04000208, Width::Word, 0);  // IME off: the handler takes nothing
  console.clock().advanceTo(Clock::kVBlankStart - 20);
  EXPECT_EQ(console.read(0x04000214, Width::Word), 0u);
  EXPECT_EQ(console.read(0x04000004, Width::Half) & 1, 0u);
  console.clock().advanceTo(Clock::kVBlankStart + 10);
  EXPECT_EQ(console.read(0x04000214, Width::Word), 1u);
  EXPECT_EQ(console.read(0x04000004, Width::Half) & 1, 1u) << "in vertical blank";
  console.write(0x04000214, Width::Word, 1);
  EXPECT_EQ(console.read(0x04000214, Width::Word), 0u);

  console.write(0x04000208, Width::Word, 1);  // IME on: the handler acknowledges at once
  console.clock().advanceTo(Clock::kVBlankStart + Clock::kCyclesPerFrame + 10);
  EXPECT_EQ(console.read(0x04000214, Width::Word), 0u);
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
  console.read(0x04000130, Width::Half);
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

// Counts its objects; its heap copy shows whether the program's memory went with the console.
struct Counted {
  static inline int alive = 0;
  Counted() : onTheHeap(new int(1)) { ++alive; }
  ~Counted() {
    --alive;
    delete onTheHeap;
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  int* onTheHeap;
};

TEST(Run, EndsAtTheHaltLikeAPowerCut) {
  Counted::alive = 0;
  sim::Console console;
  bool after = false;
  const sim::RunResult result = console.run([&] {
    Counted onTheStack;
    const auto kept = std::make_unique<Counted>();
    ds::REG_POWCNT1 = ds::POWER_ALL_2D;
    ds::halt();
    after = true;
  });
  EXPECT_EQ(result.end, sim::RunEnd::Halted);
  EXPECT_FALSE(after);
  EXPECT_EQ(Counted::alive, 2) << "no destructor of the program runs";
  EXPECT_GT(console.heap().bytesInUse(), 0u) << "what it held stays in the console's heap";
  EXPECT_EQ(console.power().powcnt1, ds::POWER_ALL_2D);  // everything stays inspectable
}

TEST(Run, EndsAtTheTimeLimitEvenInABusyLoop) {
  Counted::alive = 0;
  sim::Console console;
  console.clock().setLimit(Clock::fromSeconds(0.5));
  const sim::RunResult result = console.run([] {
    Counted onTheStack;
    for (;;) ds::REG_POWCNT1.read();
  });
  EXPECT_EQ(result.end, sim::RunEnd::TimeLimit);
  EXPECT_EQ(result.cycles, Clock::fromSeconds(0.5));
  EXPECT_EQ(Counted::alive, 1);
}

// Reads of plain memory are answered without the bus (ds/bus_access.h) unless the run is
// traced. Either way a program must see the same values, the same console time, the same device
// counts and the same progress reports, and stop at the same cycle: across a page boundary, at
// every width, while progress reports fall due, and when the time limit cuts the loop.
TEST(Run, PlainReadsCostAndCountExactlyWhatTheBusCharges) {
  struct Outcome {
    sim::RunEnd end;
    std::uint64_t cycles, romReads, sum;
    std::vector<std::uint64_t> reports;  // console time at each progress report
  };
  std::vector<std::uint8_t> rom(512u << 10);
  for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  const auto runOnce = [&](bool traced, std::uint64_t reportEvery, double limitSeconds) {
    sim::Console console;
    console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(rom), nullptr));
    console.clock().setLimit(Clock::fromSeconds(limitSeconds));
    std::vector<std::uint64_t> reports;
    console.setProgressHook([&] { reports.push_back(console.clock().now()); }, reportEvery);
    if (traced) console.trace().setSink([](const sim::Access&) {});
    std::uint64_t sum = 0;
    const sim::RunResult r = console.run([&] {
      ds::REG_EXMEMCNT = 0x000C;  // the slot to the ARM9, its ROM at 18 cycles
      for (std::uintptr_t at = 0x08000000 + (128u << 10) - 64; at < 0x08000000 + (384u << 10); at += 4) {
        sum = sum * 31 + ds::mmio::read16(at) + ds::mmio::read8(at + 3) + ds::mmio::read32(at);
      }
      ds::halt();
    });
    console.setProgressHook(nullptr, 0);
    return Outcome{r.end, r.cycles, console.slot().romReads, sum, reports};
  };
  const struct {
    const char* name;
    std::uint64_t reportEvery;  // cycles
    double limitSeconds;
    sim::RunEnd end;
  } kCases[] = {
      {"the loop runs to the end", 1'000, 10, sim::RunEnd::Halted},
      // A 16-bit and an 8-bit read take 36 cycles: many reads end just as a report falls due.
      {"reads that end on a report", 36, 10, sim::RunEnd::Halted},
      {"the time limit cuts the loop", 1'000, 0.05, sim::RunEnd::TimeLimit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome inline_ = runOnce(false, c.reportEvery, c.limitSeconds);
    const Outcome full = runOnce(true, c.reportEvery, c.limitSeconds);
    EXPECT_EQ(inline_.end, c.end);
    EXPECT_EQ(full.end, c.end);
    EXPECT_EQ(inline_.cycles, full.cycles);
    EXPECT_EQ(inline_.romReads, full.romReads);
    EXPECT_EQ(inline_.sum, full.sum);
    EXPECT_EQ(inline_.reports, full.reports);
    EXPECT_GT(full.reports.size(), 100u);
  }
}

[[gnu::noinline]] unsigned deeper(unsigned depth) {
  volatile unsigned char frame[1024];
  frame[0] = static_cast<unsigned char>(depth);
  return depth == 0 ? frame[0] : deeper(depth - 1) + frame[0];
}

TEST(Run, TheProgramHasTheHandheldsStackAndAnOverflowEndsTheRun) {
  struct Case {
    unsigned kib;  // about what the program pushes
    sim::RunEnd end;
  };
  // The handheld gives the program 128 KiB of stack (platform/hw/arm9.ld).
  const Case cases[] = {{64, sim::RunEnd::Returned}, {4096, sim::RunEnd::Fault}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kib);
    sim::Console console;
    const sim::RunResult result = console.run([&] { deeper(c.kib); });
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.fault, c.end == sim::RunEnd::Fault ? "stack overflow" : "");
    // The console goes on as before: a fault caught elsewhere is still the host's.
    EXPECT_EQ(console.run([] { ds::halt(); }).end, sim::RunEnd::Halted);
  }
}

TEST(Run, AnExceptionNobodyCatchesEndsTheRun) {
  sim::Console console;
  const sim::RunResult result = console.run([] { throw std::runtime_error("oops"); });
  EXPECT_EQ(result.end, sim::RunEnd::Fault);
  EXPECT_EQ(result.fault, "the program ended with an exception nobody caught: oops");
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

// A run that asks for it ends at a frame whose only access was a read of the keys, once no key
// will change again; a frame that did anything more, or a key still to come, keeps it going.
TEST(Keypad, AWaitForKeysThatCannotComeEndsTheRunWhenAsked) {
  struct Case {
    const char* name;
    bool asked;
    bool moreEachFrame;  // DISPSTAT read beside the keys
    bool pressAt50;      // A at frame 50, which ends the loop
    sim::RunEnd end;
  };
  const Case cases[] = {
      {"asked, nothing to come", true, false, false, sim::RunEnd::WaitingForKeys},
      {"not asked", false, false, false, sim::RunEnd::TimeLimit},
      {"asked, but the frame does more", true, true, false, sim::RunEnd::TimeLimit},
      {"asked, a press to come", true, false, true, sim::RunEnd::Returned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    console.clock().setLimit(Clock::fromSeconds(2));
    console.setStopWhenWaitingForKeys(c.asked);
    if (c.pressAt50) console.keypad().hold(50, 3, 0x0001);
    const sim::RunResult result = console.run([&] {
      for (;;) {
        ds::swiWaitForVBlank();
        if (c.moreEachFrame) console.read(0x04000004, Width::Half);
        if (!(ds::REG_KEYINPUT & 0x0001)) return;
      }
    });
    EXPECT_EQ(result.end, c.end);
    if (c.end == sim::RunEnd::WaitingForKeys) {
      EXPECT_LT(result.cycles, 3 * Clock::kCyclesPerFrame) << "at the second wait";
    }
  }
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
