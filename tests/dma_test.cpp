// DMA on the simulated console: the ARM9's channels as the program sets them, the ARM7's DMA3 the
// ARM9 asks for (ds/arm7.h) with the slot's owner bit and the ARM7's own timings, no DMA into a
// TCM or the program's stack, and the data cache calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ds/arm7.h"
#include "ds/memory.h"
#include "ds/mmio.h"
#include "ds/registers.h"
#include "scratch_dir.h"
#include "sim/console.h"
#include "sim/game_pak.h"

namespace {

using sim::Agent;
using sim::Width;
using Step = sim::DmaTransfer::Step;

constexpr ds::Address kVram = 0x06000000;  // bank A, mapped for the main engine's backgrounds
// Channel 3's registers start at 0x040000B0 + 3 * 12 = 0x040000D4: each channel has twelve bytes,
// a source word, a destination word and a control word.
constexpr std::uint32_t kDma3 = 0x040000B0 + 3 * 12;

// Without this set-up, nothing answers at kVram, so every test that copies into video memory calls
// it on a fresh console before running the program.
void mapVram(sim::Console& console) {
  console.power().powcnt1 = ds::POWER_ALL_2D;
  console.write(0x04000240, Width::Byte, 0x81);
}

// Builds a start-at-once control word: bit 31 enables, bit 26 picks 32-bit units, the source step
// sits at bit 23 and the destination step at bit 21, and the unit count fills the low bits. For
// example, 128 words gives 0x84000080 plus the two step fields. Timing bits 27-29 stay zero.
std::uint32_t control(std::uint32_t units, Width unit, Step source, Step destination) {
  return 0x80000000u | (unit == Width::Word ? 1u << 26 : 0) | static_cast<std::uint32_t>(source) << 23 |
         static_cast<std::uint32_t>(destination) << 21 | units;
}

// The program's own steps: source, destination, then the control word that starts it.
void startDma3(std::uint32_t source, std::uint32_t destination, std::uint32_t controlWord) {
  // The control word goes last because writing its enable bit is what starts the transfer; the
  // source and destination must already be in place.
  ds::mmio::write32(kDma3, source);
  ds::mmio::write32(kDma3 + 4, destination);
  ds::mmio::write32(kDma3 + 8, controlWord);
}

// Turns a program pointer into the 32-bit address a DMA register takes. A failed check is only
// recorded, so the truncated value is still returned and the test goes on.
std::uint32_t dsAddress(const void* p) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  EXPECT_LT(address, 0x02400000u) << "the console's heap is not at its main RAM address";
  return static_cast<std::uint32_t>(address);
}

TEST(Arm9Dma, CopiesFillsAndReversesThenClearsItsEnableBit) {
  // Four distinct halfwords, so a wrong order, a repeat or a missing one shows in video memory.
  const std::uint16_t source[] = {0x1111, 0x2222, 0x3333, 0x4444};
  struct Case {
    const char* name;
    Width unit;
    Step sourceStep, destinationStep;
    std::uint32_t units;
    bool fromLast;                        // the source address is its last halfword's
    std::vector<std::uint16_t> video;     // the first five halfwords of video memory after it
  };
  const Case cases[] = {
      {"16 bits, both increment", Width::Half, Step::Increment, Step::Increment, 4, false, {0x1111, 0x2222, 0x3333, 0x4444, 0}},
      {"32 bits, both increment", Width::Word, Step::Increment, Step::Increment, 2, false, {0x1111, 0x2222, 0x3333, 0x4444, 0}},
      {"16 bits, fixed source: a fill", Width::Half, Step::Fixed, Step::Increment, 4, false, {0x1111, 0x1111, 0x1111, 0x1111, 0}},
      {"16 bits, fixed destination: a port", Width::Half, Step::Increment, Step::Fixed, 4, false, {0x4444, 0, 0, 0, 0}},
      {"16 bits, source decrementing", Width::Half, Step::Decrement, Step::Increment, 4, true, {0x4444, 0x3333, 0x2222, 0x1111, 0}},
      {"32 bits, increment and reload: once, an increment", Width::Word, Step::Increment, Step::IncrementReload, 1, false, {0x1111, 0x2222, 0, 0, 0}},
  };
  // Each case gets a fresh console, so no video memory or trace carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    mapVram(console);
    // Recording lets the test count the DMA's own accesses below.
    console.trace().record(true);
    std::uint32_t after = 0;
    const sim::RunResult run = console.run([&] {
      // The buffer starts on a 32-byte line and is freed inside the run, so the DMA reads it while
      // it is live.
      auto* buffer = static_cast<std::uint16_t*>(::operator new(64, std::align_val_t{32}));
      std::memcpy(buffer, source, sizeof source);
      // A decrementing source starts at the last halfword, buffer + 3, and walks down to 0x1111,
      // which reverses the four values in video memory.
      startDma3(dsAddress(c.fromLast ? buffer + 3 : buffer), kVram, control(c.units, c.unit, c.sourceStep, c.destinationStep));
      // Read back after the start: the transfer is expected to have finished and cleared bit 31 by
      // then.
      after = ds::mmio::read32(kDma3 + 8);
      ::operator delete(buffer, std::align_val_t{32});
    });
    ASSERT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
    EXPECT_EQ(after & 0x80000000u, 0u) << "enable bit cleared";
    for (std::size_t i = 0; i < c.video.size(); ++i) {
      // The fifth halfword is expected to stay zero in every case, proving no unit lands past the
      // count. For example, two words cover exactly four halfwords.
      EXPECT_EQ(console.read(kVram + 2 * i, Width::Half), c.video[i]) << "halfword " << i;
    }
    std::size_t units = 0;
    // Only accesses the trace marks as the ARM9's DMA count. Each one must use the case's unit
    // width.
    for (const sim::Access& a : console.trace().accesses()) {
      if (a.by != Agent::Arm9Dma) continue;
      EXPECT_EQ(a.width, c.unit);
      ++units;
    }
    EXPECT_EQ(units, 2 * c.units) << "a read and a write a unit, all in the trace";
  }
}

// With EXMEMCNT 0x000F the ARM9 keeps the slot (bit 7 clear; the owner tests set it to hand over),
// so the ARM9's own DMA can read the ROM.
TEST(Arm9Dma, ReadsTheSlotsRomIntoMainRam) {
  sim::Console console;
  const auto rom = noise(4096, 21);
  console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(rom), nullptr));
  console.slot().exmemcnt = 0x000F;
  std::vector<std::uint8_t> copied(512);
  const sim::RunResult run = console.run([&] {
    auto* buffer = static_cast<std::uint8_t*>(::operator new(512, std::align_val_t{32}));
    // ROM address 0x08000200 is byte 0x200 of the image; 128 words copy 512 bytes, the whole
    // buffer.
    startDma3(0x08000200, dsAddress(buffer), control(128, Width::Word, Step::Increment, Step::Increment));
    std::memcpy(copied.data(), buffer, copied.size());
    ::operator delete(buffer, std::align_val_t{32});
  });
  ASSERT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
  EXPECT_TRUE(std::equal(copied.begin(), copied.end(), rom.begin() + 0x200));
}

TEST(Dma, NeverReachesATcmTheStackOrWhatItsProcessorDoesNotSee) {
  struct Case {
    const char* name;
    std::function<void(std::uint16_t* stackBuffer, std::uint16_t* heapBuffer)> transfer;
    const char* fault;
  };
  // Each fault text names the access or the region refused, and the check below only needs it to
  // appear within the run's fault message.
  const Case cases[] = {
      {"ARM9 DMA from DTCM",
       [](std::uint16_t*, std::uint16_t* heap) { startDma3(0x0B000000, dsAddress(heap), control(4, Width::Half, Step::Increment, Step::Increment)); },
       "ARM9 DMA 16-bit read at 0x0b000000: a TCM"},
      {"ARM9 DMA into ITCM",
       [](std::uint16_t*, std::uint16_t* heap) { startDma3(dsAddress(heap), 0x01FF8000, control(4, Width::Word, Step::Increment, Step::Increment)); },
       "ARM9 DMA 32-bit write at 0x01ff8000: a TCM"},
      {"ARM7 DMA3 from a buffer on the stack",
       [](std::uint16_t* stack, std::uint16_t*) { ds::arm7SlotTransfer(reinterpret_cast<ds::Address>(stack), 0x09FFFF00, 9, 0x0F); },
       "the program's stack"},
      {"ARM7 DMA3 into a buffer on the stack",
       [](std::uint16_t* stack, std::uint16_t*) { ds::arm7SlotTransfer(0x08000000, reinterpret_cast<ds::Address>(stack), 4, 0x0F); },
       "the program's stack"},
      {"ARM7 DMA3 into the ARM9's video memory",
       [](std::uint16_t*, std::uint16_t*) { ds::arm7SlotTransfer(0x08000000, kVram, 4, 0x0F); },
       "ARM7 DMA3 16-bit write at 0x06000000: nothing the ARM7's DMA reaches"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    mapVram(console);
    console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(noise(4096, 2)), nullptr));
    bool after = false;
    const sim::RunResult run = console.run([&] {
      // A buffer local to the program's function lies on the program's stack, which the ARM7 cases
      // must refuse as a DMA end.
      alignas(32) std::uint16_t stack[32] = {};
      auto* heap = static_cast<std::uint16_t*>(::operator new(64, std::align_val_t{32}));
      c.transfer(stack, heap);
      // Set only if the transfer call returned, so it stays false when the fault ends the run at
      // that call.
      after = true;
    });
    EXPECT_EQ(run.end, sim::RunEnd::Fault);
    EXPECT_NE(run.fault.find(c.fault), std::string::npos) << run.fault;
    EXPECT_FALSE(after) << "the program went on";
  }
}

TEST(Arm9Dma, AStartItDoesNotModelIsAFault) {
  sim::Console console;
  mapVram(console);
  const sim::RunResult run = console.run([&] {
    auto* buffer = ::operator new(64, std::align_val_t{32});
    // Bit 27 asks for a start at vertical blank, which the simulated channel refuses rather than
    // running it at once.
    startDma3(dsAddress(buffer), kVram, control(4, Width::Half, Step::Increment, Step::Increment) | 1u << 27);  // at vblank
  });
  EXPECT_EQ(run.end, sim::RunEnd::Fault);
  EXPECT_NE(run.fault.find("only a transfer started at once"), std::string::npos) << run.fault;
}

// The ARM7 reaches the slot only once the ARM9 has handed it over; the ARM9 then reads zeros.
TEST(Arm7SlotTransfer, HonoursTheSlotOwnerBit) {
  struct Case {
    const char* name;
    std::uint16_t arm9Exmemcnt;
    bool arm7Owns;
  };
  // The two EXMEMCNT values differ only in bit 7, the bit that gives the slot to the ARM7.
  const Case cases[] = {
      {"slot handed to the ARM7", 0x008F, true},
      {"slot kept by the ARM9", 0x000F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    const auto rom = noise(4096, 31);
    auto pak = std::make_unique<sim::GamePak>(sim::RomImage(rom), std::make_unique<sim::EepromChip>(std::vector<std::uint8_t>(512, 0xFF)));
    // The raw pointer is taken before ownership moves into the slot, so the chip can still be
    // inspected after the run.
    sim::EepromChip* chip = pak->eeprom();
    console.slot().insert(std::move(pak));
    console.slot().exmemcnt = c.arm9Exmemcnt;
    std::vector<std::uint16_t> read(16);
    std::uint16_t arm9Sees = 0;
    const sim::RunResult run = console.run([&] {
      auto* buffer = static_cast<std::uint16_t*>(::operator new(160, std::align_val_t{32}));
      // Sixteen halfwords from ROM byte 0x100, with 0x0F as the ARM7's own timing bits.
      ASSERT_TRUE(ds::arm7SlotTransfer(0x08000100, reinterpret_cast<ds::Address>(buffer), 16, 0x0F));
      // The DMA wrote main RAM behind the cache. Invalidating 160 bytes, five whole lines, lets
      // the CPU see it.
      ds::DC_InvalidateRange(buffer, 160);
      std::memcpy(read.data(), buffer, 32);
      // Halfword index 0x80 is ROM byte 0x100. Once the slot is the ARM7's, the ARM9 reads zero
      // there.
      arm9Sees = ds::GBA_ROM[0x80];
      // A write request for block 0, all zeros: lost unless the ARM7 owns the slot.
      for (unsigned i = 0; i < 80; ++i) buffer[i] = 0;
      buffer[0] = 1;
      // The request was built through the cache, so it is flushed before the ARM7's DMA reads it
      // from RAM.
      ds::DC_FlushRange(buffer, 160);
      // 2 + 6 + 64 + 1 = 73 halfwords, sent to 0x09FFFF00 where the chip is reached in this pak.
      ASSERT_TRUE(ds::arm7SlotTransfer(reinterpret_cast<ds::Address>(buffer), 0x09FFFF00, 2 + 6 + 64 + 1, 0x0F));
    });
    ASSERT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
    for (std::size_t i = 0; i < read.size(); ++i) {
      // Expected halfwords are little-endian pairs of ROM bytes.
      const auto expected = static_cast<std::uint16_t>(rom[0x100 + 2 * i] | rom[0x101 + 2 * i] << 8);
      EXPECT_EQ(read[i], c.arm7Owns ? expected : 0) << i;
    }
    EXPECT_EQ(arm9Sees, c.arm7Owns ? 0 : rom[0x100] | rom[0x101] << 8);
    EXPECT_EQ(chip->blocksWritten(), c.arm7Owns ? 1u : 0u);
    // The chip starts all 0xFF, so a zero in its first byte shows the write of block 0 landed.
    EXPECT_EQ(chip->contents()[0], c.arm7Owns ? 0x00 : 0xFF);
  }
}

// The ARM7 times its slot accesses by its own EXMEMCNT bits, whatever the ARM9's say: an empty
// slot's ROM bus shows the setting.
TEST(Arm7SlotTransfer, TimesTheSlotByTheArm7sOwnBits) {
  struct Case {
    std::uint16_t arm7Bits;
    std::uint16_t reads;  // the empty ROM bus at offset 0x100
  };
  const Case cases[] = {
      {0x0C, 0xFFFF},           // 18 cycles
      {0x08, 0x0080},           // 6 cycles: the address
      {0x00, 0x0080 | 0xFE08},  // 10 cycles
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arm7Bits);
    sim::Console console;
    // Bit 7 gives the slot to the ARM7, while the ARM9's own timing bits say 8 cycles. Only the
    // ARM7's bits must decide what is read.
    console.slot().exmemcnt = 0x0080 | 0x0004;  // the ARM9's own: 8 cycles
    std::uint16_t value = 0;
    console.run([&] {
      auto* buffer = static_cast<std::uint16_t*>(::operator new(32, std::align_val_t{32}));
      ASSERT_TRUE(ds::arm7SlotTransfer(0x08000100, reinterpret_cast<ds::Address>(buffer), 1, c.arm7Bits));
      value = buffer[0];
    });
    EXPECT_EQ(value, c.reads);
  }
}

// What the handheld's ARM7 refuses before it starts its DMA, refused here too, with nothing
// copied: the two halves must answer the same requests.
TEST(Arm7SlotTransfer, RefusesWhatTheHandheldsArm7Refuses) {
  // One side of a request: an address in the slot's ROM window, or a heap buffer of main RAM.
  struct Side {
    // A zero slot address means this side is the heap buffer, moved by bufferOffset bytes.
    std::uintptr_t slot = 0;  // 0: the buffer
    std::uintptr_t bufferOffset = 0;
  };
  constexpr Side kBuffer{};
  struct Case {
    const char* what;
    Side source, destination;
    std::uint16_t units;
    bool accepted;
  };
  const Case cases[] = {
      {"slot to RAM: served", {0x08000100}, kBuffer, 4, true},
      {"RAM to slot: served", kBuffer, {0x09FFFF00}, 4, true},
      {"no units", {0x08000100}, kBuffer, 0, false},
      {"an odd slot address", {0x08000101}, kBuffer, 4, false},
      {"an odd buffer address", {0x08000100}, {0, 1}, 4, false},
      {"slot to slot", {0x08000100}, {0x08000200}, 4, false},
      {"RAM to RAM", {0, 32}, kBuffer, 4, false},
      {"past the ROM window's end", {0x09FFFFFE}, kBuffer, 4, false},
  };
  // A 256 KiB image, so the slot addresses used here all fall on ROM.
  const auto rom = noise(256 << 10, 41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Console console;
    console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(rom), nullptr));
    // The slot is the ARM7's, so refusals come only from the request itself.
    console.slot().exmemcnt = 0x008F;
    bool answered = false;
    std::vector<std::uint8_t> after(32);
    console.run([&] {
      auto* buffer = static_cast<std::uint8_t*>(::operator new(64, std::align_val_t{32}));
      // The 0xEE fill shows any byte a refused request would have copied.
      std::memset(buffer, 0xEE, 64);
      const auto address = [&](const Side& side) {
        return side.slot ? side.slot : reinterpret_cast<ds::Address>(buffer) + side.bufferOffset;
      };
      answered = ds::arm7SlotTransfer(address(c.source), address(c.destination), c.units, 0x0F);
      std::memcpy(after.data(), buffer, after.size());
    });
    EXPECT_EQ(answered, c.accepted);
    // Only refusals are checked, since an accepted request changes the buffer. In "RAM to RAM" the
    // checked first 32 bytes are the destination.
    if (!c.accepted) {
      EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0xEE; }))
          << "a refused request copies nothing";
    }
  }
}

// An ARM7 that takes a request just as the ARM9 gives up on it: the call returns false after its
// 100 ms, the DMA still comes a little later into the buffer, and a free of that buffer, which
// on a DS would let the DMA write into whatever the memory became, ends the run. Every later
// call is refused at once.
TEST(Arm7SlotTransfer, ALateArm7MakesItsDmaAfterTheArm9GaveUp) {
  // The same late serving runs twice, once with the buffer kept and once with it freed.
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "the buffer freed" : "the buffer kept");
    sim::Console console;
    console.arm7Serving = sim::Console::Arm7Serving::Late;
    const auto rom = noise(4096, 43);
    console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(rom), nullptr));
    console.slot().exmemcnt = 0x008F;
    bool first = true, second = true;
    std::uint64_t took = 0, again = 0;
    std::vector<std::uint16_t> before(4), after(4);
    const sim::RunResult run = console.run([&] {
      auto* buffer = static_cast<std::uint16_t*>(::operator new(32, std::align_val_t{32}));
      std::memset(buffer, 0xEE, 32);
      // Flushing puts the 0xEE fill in RAM, so a later read through the cache cannot mistake stale
      // lines for the DMA's data.
      ds::DC_FlushRange(buffer, 32);
      // Returns false after about 100 ms, because the late ARM7 has not answered by then.
      first = ds::arm7SlotTransfer(0x08000100, reinterpret_cast<ds::Address>(buffer), 4, 0x0F);
      took = console.clock().now();
      std::memcpy(before.data(), buffer, 8);
      if (freed) ::operator delete(buffer, std::align_val_t{32});
      while (console.clock().now() < took + 2 * sim::Console::kArm7LateCycles) ds::mmio::read16(0x04000100);
      // The late DMA wrote behind the cache, so the lines are invalidated before the CPU reads
      // them.
      ds::DC_InvalidateRange(buffer, 32);
      std::memcpy(after.data(), buffer, 8);
      // After a late ARM7, every call is refused at once, with no second 100 ms wait.
      second = ds::arm7SlotTransfer(0x08000100, reinterpret_cast<ds::Address>(buffer), 4, 0x0F);
      again = console.clock().now() - took;
    });
    if (freed) {
      EXPECT_EQ(run.end, sim::RunEnd::Fault);
      EXPECT_NE(run.fault.find("the ARM7 took after the ARM9 gave up"), std::string::npos) << run.fault;
      continue;
    }
    ASSERT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
    EXPECT_FALSE(first);
    // Allows 1 ms either side of the 100 ms give-up.
    EXPECT_NEAR(sim::Clock::toSeconds(took), 0.1, 0.001);
    EXPECT_EQ(before, std::vector<std::uint16_t>(4, 0xEEEE)) << "nothing yet when the call gives up";
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], rom[0x100 + 2 * i] | rom[0x101 + 2 * i] << 8) << i;
    EXPECT_FALSE(second);
    EXPECT_LT(sim::Clock::toSeconds(again), 0.003) << "no second wait";
  }
}

TEST(DataCache, AnInvalidateOfPartLinesIsAFaultAndEveryCallIsTraced) {
  struct Case {
    std::size_t offset, bytes;
    bool invalidate;
    bool fault;
  };
  const Case cases[] = {
      {0, 64, true, false},  {0, 40, true, true},  {8, 32, true, true},  // the rest of a line would be dropped
      {0, 40, false, false}, {8, 32, false, false},                       // a flush writes back: no harm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.invalidate ? "invalidate " : "flush ") << c.offset << " + " << c.bytes);
    sim::Console console;
    console.trace().record(true);
    std::uintptr_t start = 0;
    const sim::RunResult run = console.run([&] {
      // A 128-byte buffer on a line start, so each offset and length lies inside it.
      auto* buffer = static_cast<std::uint8_t*>(::operator new(128, std::align_val_t{32}));
      start = reinterpret_cast<std::uintptr_t>(buffer + c.offset);
      if (c.invalidate) ds::DC_InvalidateRange(buffer + c.offset, c.bytes);
      else ds::DC_FlushRange(buffer + c.offset, c.bytes);
    });
    EXPECT_EQ(run.end, c.fault ? sim::RunEnd::Fault : sim::RunEnd::Returned) << run.fault;
    // Exactly one trace entry, the cache call itself, is expected even when that call ends the
    // run.
    ASSERT_EQ(console.trace().accesses().size(), 1u);
    const sim::Access& a = console.trace().accesses()[0];
    EXPECT_EQ(a.cache, c.invalidate ? sim::CacheOp::Invalidate : sim::CacheOp::Flush);
    EXPECT_EQ(a.address, start);
    // For a cache entry the trace's value holds the byte count of the range.
    EXPECT_EQ(a.value, c.bytes);
  }
}

}  // namespace
