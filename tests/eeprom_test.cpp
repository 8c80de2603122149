// The cartridge's serial EEPROM on the simulated console, and slotsave's reader of it: what the
// reader gets at both sizes and both ROM sizes, what the chip does with the mistakes a reader can
// make (a request of the other width, bitstreams made by processor loads and stores, a 4-cycle
// second access), its write and busy time, and a flaky contact.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ds/arm7.h"
#include "ds/mmio.h"
#include "ds/registers.h"
#include "eeprom.h"
#include "scratch_dir.h"
#include "sim/console.h"
#include "sim/eeprom_chip.h"
#include "sim/game_pak.h"

namespace {

using sim::Agent;
using sim::CacheOp;
using sim::EepromChip;

constexpr std::size_t MiB = 1u << 20;
constexpr ds::Address kEeprom = 0x09FFFF00;
constexpr std::uint16_t kRightTiming = 0x000F;  // 18-cycle first access, 6-cycle second

std::size_t bytesOf(EepromSize size) { return eepromBytes(size); }

// A ROM whose every halfword differs from its neighbours, so that a read of ROM where the chip
// should answer shows.
sim::RomImage romOf(std::size_t bytes) {
  std::vector<std::uint8_t> rom(bytes);
  for (std::size_t i = 0; i < bytes; ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return sim::RomImage(std::move(rom));
}

struct Bench {
  Bench(EepromSize size, std::size_t romBytes, std::uint32_t seed = 1) : image(noise(bytesOf(size), seed)) {
    auto pak = std::make_unique<sim::GamePak>(romOf(romBytes), std::make_unique<EepromChip>(image));
    chip = pak->eeprom();
    chip->setClock(&console.clock());
    this->pak = pak.get();
    console.slot().insert(std::move(pak));
    console.slot().exmemcnt = 0x000F;  // the ARM9 owns the slot, at its slowest
  }
  std::vector<std::uint8_t> contents() const { return {chip->contents().begin(), chip->contents().end()}; }

  sim::Console console;
  std::vector<std::uint8_t> image;
  sim::GamePak* pak;
  EepromChip* chip;
};

// slotsave's reader, run as the program runs it.
std::vector<std::uint8_t> readWithTheProgram(Bench& bench, EepromSize size, EepromRead expected = EepromRead::Done) {
  std::vector<std::uint8_t> out(bytesOf(size), 0xAA);
  const sim::RunResult run = bench.console.run([&] { EXPECT_EQ(readEeprom(size, out.data()), expected); });
  EXPECT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
  return out;
}

TEST(EepromReader, ReadsTheWholeChipAtBothSizesWhateverTheRomsSize) {
  struct Case {
    const char* name;
    EepromSize size;
    std::size_t romBytes;
  };
  const Case cases[] = {
      {"512 bytes, 4 MiB ROM (chip in the window's upper half)", EepromSize::Bytes512, 4 * MiB},
      {"8 KiB, 16 MiB ROM (the largest that leaves it the upper half)", EepromSize::Bytes8K, 16 * MiB},
      {"512 bytes, 32 MiB ROM (chip in the last 256 bytes only)", EepromSize::Bytes512, 32 * MiB},
      {"8 KiB, 32 MiB ROM", EepromSize::Bytes8K, 32 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.size, c.romBytes);
    bench.console.slot().exmemcnt = 0x001C;  // the ARM9 owns the slot; its own timings, 4-cycle second access included, play no part
    bench.console.trace().record(true);
    EXPECT_EQ(readWithTheProgram(bench, c.size), bench.image);
    EXPECT_EQ(bench.contents(), bench.image) << "nothing written";
    EXPECT_EQ(bench.chip->blocksWritten(), 0u);
    EXPECT_EQ(bench.console.slot().exmemcnt, 0x001C) << "EXMEMCNT as it was";

    // Every slot access is the ARM7's DMA, in the chip's 256 bytes; every request has the
    // chip's own width.
    const std::size_t requestUnits = c.size == EepromSize::Bytes512 ? 9 : 17;
    std::size_t slotAccesses = 0, requests = 0, replies = 0, run = 0;
    bool writing = false;
    const auto endRun = [&] {
      if (run == 0) return;
      if (writing) EXPECT_EQ(run, requestUnits) << "a request of " << run << " units";
      else EXPECT_EQ(run, 68u) << "a reply of " << run << " units";
      (writing ? requests : replies) += 1;
      run = 0;
    };
    for (const sim::Access& a : bench.console.trace().accesses()) {
      if (a.cache != CacheOp::None || a.address < 0x08000000 || a.address >= 0x0B000000) continue;
      ++slotAccesses;
      EXPECT_EQ(a.by, Agent::Arm7Dma) << sim::describe(a);
      EXPECT_GE(a.address, kEeprom) << sim::describe(a);
      EXPECT_EQ(a.width, sim::Width::Half);
      if (a.write != writing) endRun();
      writing = a.write;
      ++run;
    }
    endRun();
    const std::size_t blocks = bytesOf(c.size) / 8;
    EXPECT_EQ(requests, blocks);
    EXPECT_EQ(replies, blocks);
    EXPECT_EQ(slotAccesses, blocks * (requestUnits + 68));
  }
}

// Around every transfer the data cache is kept right: the request flushed after it was written
// and before the ARM7's DMA reads it, the reply invalidated after the DMA filled it and before
// the next transfer; both in main RAM, in whole lines of their own.
TEST(EepromReader, KeepsTheDataCacheRightAroundEveryTransfer) {
  Bench bench(EepromSize::Bytes512, 4 * MiB);
  bench.console.trace().record(true);
  readWithTheProgram(bench, EepromSize::Bytes512);
  const auto& trace = bench.console.trace().accesses();
  struct Range {
    std::uintptr_t start = 0, end = 0;
    bool holds(std::uintptr_t a) const { return a >= start && a < end; }
  };
  std::vector<Range> flushed;  // since the last transfer
  std::optional<Range> toInvalidate;
  std::size_t transfers = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const sim::Access& a = trace[i];
    if (a.cache != CacheOp::None) {
      EXPECT_EQ(a.address % 32, 0u);
      const Range range{a.address, a.address + a.value};
      if (a.cache == CacheOp::Flush) flushed.push_back(range);
      if (a.cache == CacheOp::Invalidate && toInvalidate && range.start <= toInvalidate->start &&
          range.end >= toInvalidate->end) {
        toInvalidate.reset();
      }
      continue;
    }
    if (a.by != Agent::Arm7Dma || a.write) continue;
    // A transfer's first unit: no DMA just before it, or one that read from the other side.
    const auto inSlot = [](const sim::Access& x) { return x.address >= 0x08000000 && x.address < 0x0B000000; };
    const bool first = i < 2 || trace[i - 1].by != Agent::Arm7Dma || inSlot(trace[i - 2]) != inSlot(a);
    if (!first) continue;
    ++transfers;
    ASSERT_FALSE(toInvalidate) << "a transfer before the last reply was invalidated";
    const sim::Access& store = trace[i + 1];
    if (store.address < 0x08000000) {  // into main RAM: a reply
      EXPECT_TRUE(bench.console.heap().owns(reinterpret_cast<void*>(store.address)));
      toInvalidate = Range{store.address, store.address + 2 * 68};
    } else {  // from main RAM: a request
      EXPECT_TRUE(bench.console.heap().owns(reinterpret_cast<void*>(a.address)));
      const bool clean = std::ranges::any_of(flushed, [&](const Range& r) { return r.holds(a.address) && r.holds(a.address + 2 * 8); });
      EXPECT_TRUE(clean) << "request at " << std::hex << a.address << " not flushed before the transfer";
    }
    flushed.clear();
  }
  EXPECT_FALSE(toInvalidate) << "the last reply never invalidated";
  EXPECT_EQ(transfers, 2u * 64);
}

TEST(EepromReader, ReportsAnArm7ThatDoesNotAnswerAndGivesTheSlotBack) {
  Bench bench(EepromSize::Bytes8K, 4 * MiB);
  bench.console.arm7Answers = false;
  readWithTheProgram(bench, EepromSize::Bytes8K, EepromRead::NoAnswer);
  EXPECT_EQ(bench.console.slot().exmemcnt, 0x000F);
  EXPECT_LT(sim::Clock::toSeconds(bench.console.clock().now()), 0.5) << "it gives up at the first request";
}

TEST(EepromReader, ReportsNoMemoryForItsBuffers) {
  Bench bench(EepromSize::Bytes512, 4 * MiB);
  bench.console.heap().largestBlock = 64;
  readWithTheProgram(bench, EepromSize::Bytes512, EepromRead::NoMemory);
  EXPECT_EQ(bench.console.slot().exmemcnt, 0x000F);
}

// A reader of the test's own, which can make the mistakes a reader must not make. Without any,
// it is the program's reader again, and reads right: the rows below differ from that in one
// mistake each.
struct Mistake {
  bool otherWidth = false;     // requests of the other size's address width
  bool processor = false;      // the bitstreams made by the ARM9's own stores and loads
  bool fourCycles = false;     // the ARM7's second access at 4 cycles (EXMEMCNT bit 4)
};

std::vector<std::uint8_t> readWith(Bench& bench, EepromSize size, Mistake mistake) {
  std::vector<std::uint8_t> out(bytesOf(size));
  const sim::RunResult run = bench.console.run([&] {
    const bool small = (size == EepromSize::Bytes512) != mistake.otherWidth;
    const unsigned addressBits = small ? 6 : 14;
    auto* buffer = static_cast<std::uint16_t*>(::operator new(256, std::align_val_t{32}));
    std::uint16_t* request = buffer;
    std::uint16_t* reply = buffer + 32;
    const std::uint16_t timing = mistake.fourCycles ? kRightTiming | ds::EXMEMCNT_ROM_SECOND_4 : kRightTiming;
    if (!mistake.processor) ds::REG_EXMEMCNT = 0x0080 | kRightTiming;
    for (std::uint32_t block = 0; block < out.size() / 8; ++block) {
      unsigned n = 0;
      request[n++] = 1;
      request[n++] = 1;
      for (unsigned i = addressBits; i-- > 0;) request[n++] = static_cast<std::uint16_t>(block >> i & 1);
      request[n++] = 0;
      if (mistake.processor) {
        for (unsigned i = 0; i < n; ++i) ds::mmio::write16(kEeprom + 2 * i, request[i]);
        for (unsigned i = 0; i < 68; ++i) reply[i] = ds::mmio::read16(kEeprom + 2 * i);
      } else {
        ds::DC_FlushRange(request, 64);
        ASSERT_TRUE(ds::arm7SlotTransfer(reinterpret_cast<ds::Address>(request), kEeprom, static_cast<std::uint16_t>(n), timing));
        ASSERT_TRUE(ds::arm7SlotTransfer(kEeprom, reinterpret_cast<ds::Address>(reply), 68, timing));
        ds::DC_InvalidateRange(reply, 160);
      }
      for (unsigned i = 0; i < 64; ++i) {
        out[block * 8 + i / 8] = static_cast<std::uint8_t>(out[block * 8 + i / 8] << 1 | (reply[4 + i] & 1));
      }
    }
    ds::REG_EXMEMCNT = kRightTiming;
    ::operator delete(buffer, std::align_val_t{32});
  });
  EXPECT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
  return out;
}

std::size_t bytesDiffering(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST(EepromChip, AReaderMistakeReadsGarbageOrCorruptsTheChip) {
  struct Case {
    const char* name;
    EepromSize size;
    Mistake mistake;
    bool chipCorrupted;  // else untouched
  };
  const Case cases[] = {
      {"no mistake: reads right", EepromSize::Bytes8K, {}, false},
      // The long requests' leftover bits start requests of their own, some of them writes.
      {"8 KiB requests to a 512-byte chip", EepromSize::Bytes512, {.otherWidth = true}, true},
      // The short requests leave the chip waiting for more address bits: every read is off.
      {"512-byte requests to an 8 KiB chip", EepromSize::Bytes8K, {.otherWidth = true}, false},
      {"processor stores and loads, 512 bytes", EepromSize::Bytes512, {.processor = true}, false},
      {"processor stores and loads, 8 KiB", EepromSize::Bytes8K, {.processor = true}, false},
      {"4-cycle second access, 512 bytes", EepromSize::Bytes512, {.fourCycles = true}, false},
      {"4-cycle second access, 8 KiB", EepromSize::Bytes8K, {.fourCycles = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(c.size, 4 * MiB, 3);
    const auto read = readWith(bench, c.size, c.mistake);
    const bool right = !c.mistake.otherWidth && !c.mistake.processor && !c.mistake.fourCycles;
    if (right) {
      EXPECT_EQ(read, bench.image);
    } else {
      // Not a stray bit: most of the save is wrong.
      EXPECT_GT(bytesDiffering(read, bench.image), read.size() / 2);
    }
    EXPECT_EQ(bench.contents() != bench.image, c.chipCorrupted);
    if (!c.chipCorrupted) {
      EXPECT_EQ(bench.chip->blocksWritten(), 0u);
    }
  }
}

// Where the chip answers: the ROM's size decides (cartridge address line A23).
TEST(EepromChip, AnswersInTheUpperHalfOfTheWindowOrOnlyItsLast256Bytes) {
  struct Case {
    std::size_t romBytes;
    ds::Address address;
    bool chip;  // else the ROM (or its open bus) answers
  };
  const Case cases[] = {
      {4 * MiB, 0x09000000, true},      {16 * MiB, 0x09000000, true},   {16 * MiB, 0x08FFFF00, false},
      {4 * MiB, 0x08FFFF00, false},     {32 * MiB, 0x09000000, false},  {32 * MiB, 0x09FFFE00, false},
      {32 * MiB, 0x09FFFF00, true},     {32 * MiB, 0x09FFFF40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.romBytes / MiB << " MiB ROM, " << std::hex << c.address);
    Bench bench(EepromSize::Bytes512, c.romBytes, 5);
    std::vector<std::uint8_t> out(8);
    bench.console.run([&] {
      auto* buffer = static_cast<std::uint16_t*>(::operator new(256, std::align_val_t{32}));
      const std::uint16_t request[9] = {1, 1, 0, 0, 0, 0, 0, 1, 0};  // block 1
      std::copy(std::begin(request), std::end(request), buffer);
      ds::REG_EXMEMCNT = 0x0080 | kRightTiming;
      ASSERT_TRUE(ds::arm7SlotTransfer(reinterpret_cast<ds::Address>(buffer), c.address, 9, kRightTiming));
      ASSERT_TRUE(ds::arm7SlotTransfer(c.address, reinterpret_cast<ds::Address>(buffer + 32), 68, kRightTiming));
      for (unsigned i = 0; i < 64; ++i) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] << 1 | (buffer[36 + i] & 1));
      // The ROM's own halfwords where the chip is not.
      const std::uint16_t first = buffer[32];
      if (!c.chip) {
        EXPECT_EQ(first, bench.pak->rom().read(c.address - 0x08000000)) << "the ROM's halfword";
      }
      ::operator delete(buffer, std::align_val_t{32});
    });
    const std::vector<std::uint8_t> block(bench.image.begin() + 8, bench.image.begin() + 16);
    EXPECT_EQ(out == block, c.chip);
  }
}

// A block written by DMA; the ARM9 takes the slot back and polls with plain loads, which read 0
// for as long as the chip is busy.
TEST(EepromChip, WritesABlockAndIsBusyForItsWriteTime) {
  for (const EepromSize size : {EepromSize::Bytes512, EepromSize::Bytes8K}) {
    SCOPED_TRACE(bytesOf(size));
    Bench bench(size, 4 * MiB, 7);
    const std::uint32_t block = size == EepromSize::Bytes512 ? 37 : 1000;
    const unsigned addressBits = size == EepromSize::Bytes512 ? 6 : 14;
    const std::uint64_t data = 0x0123456789ABCDEFull;
    std::uint64_t busyFrom = 0, readyAt = 0;
    bench.console.run([&] {
      auto* buffer = static_cast<std::uint16_t*>(::operator new(192, std::align_val_t{32}));
      unsigned n = 0;
      buffer[n++] = 1;
      buffer[n++] = 0;
      for (unsigned i = addressBits; i-- > 0;) buffer[n++] = static_cast<std::uint16_t>(block >> i & 1);
      for (unsigned i = 64; i-- > 0;) buffer[n++] = static_cast<std::uint16_t>(data >> i & 1);
      buffer[n++] = 0;
      ds::DC_FlushRange(buffer, 192);
      ds::REG_EXMEMCNT = 0x0080 | kRightTiming;
      ASSERT_TRUE(ds::arm7SlotTransfer(reinterpret_cast<ds::Address>(buffer), kEeprom, static_cast<std::uint16_t>(n), kRightTiming));
      busyFrom = bench.console.clock().now();
      ds::REG_EXMEMCNT = kRightTiming;
      while ((ds::mmio::read16(kEeprom) & 1) == 0) {}
      readyAt = bench.console.clock().now();
      ::operator delete(buffer, std::align_val_t{32});
    });
    auto expected = bench.image;
    for (unsigned j = 0; j < 8; ++j) expected[block * 8 + j] = static_cast<std::uint8_t>(data >> (56 - 8 * j));
    EXPECT_EQ(bench.contents(), expected);
    const double ms = sim::Clock::toSeconds(readyAt - busyFrom) * 1000;
    EXPECT_GE(ms, 6.5);
    EXPECT_LE(ms, 7.1);
  }
}

TEST(EepromChip, AFlakyByteReadsWrongOnItsPassOnly) {
  for (const EepromSize size : {EepromSize::Bytes512, EepromSize::Bytes8K}) {
    SCOPED_TRACE(bytesOf(size));
    Bench bench(size, 4 * MiB, 9);
    bench.pak->setFlaky({sim::FlakyByte::In::Save, 301, 2});
    const auto first = readWithTheProgram(bench, size);
    const auto second = readWithTheProgram(bench, size);
    const auto third = readWithTheProgram(bench, size);
    EXPECT_EQ(first, bench.image);
    EXPECT_EQ(third, bench.image);
    ASSERT_EQ(bytesDiffering(second, bench.image), 1u);
    EXPECT_EQ(second[301], bench.image[301] ^ 0x01);
  }
}

}  // namespace
