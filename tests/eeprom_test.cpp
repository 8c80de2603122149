// The cartridge's serial EEPROM on the simulated console, and slotsave's reader of it: what the
// reader gets at both sizes and both ROM sizes, what it refuses (a reply nothing drives: no chip,
// or one of the other width) and how it stops after a refusal or an ARM7 that timed out, what the
// chip does with the mistakes a reader can make (a request of the other width, bitstreams made by
// processor loads and stores, a 4-cycle second access), its write and busy time, a flaky contact,
// and slotsave's screens for a refused read.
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
#include "slotsave_run.h"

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

// The slot, the ARM9 owning it at its slowest: an EEPROM of `size` beside a ROM of `romBytes`,
// or a cartridge without a backup chip, or nothing at all.
struct Bench {
  Bench(EepromSize size, std::size_t romBytes, std::uint32_t seed = 1) : image(noise(bytesOf(size), seed)) {
    insert(std::make_unique<sim::GamePak>(romOf(romBytes), std::make_unique<EepromChip>(image)));
  }
  // No chip beside a ROM of `romBytes`; with 0, an empty slot.
  explicit Bench(std::size_t romBytes) {
    if (romBytes) insert(std::make_unique<sim::GamePak>(romOf(romBytes), nullptr));
    console.slot().exmemcnt = 0x000F;
  }
  void insert(std::unique_ptr<sim::GamePak> cartridge) {
    pak = cartridge.get();
    chip = pak->eeprom();
    if (chip) chip->setClock(&console.clock());
    console.slot().insert(std::move(cartridge));
    console.slot().exmemcnt = 0x000F;
  }
  std::vector<std::uint8_t> contents() const { return {chip->contents().begin(), chip->contents().end()}; }

  sim::Console console;
  std::vector<std::uint8_t> image;
  sim::GamePak* pak = nullptr;
  EepromChip* chip = nullptr;
};

bool inSlot(const sim::Access& a) { return a.cache == CacheOp::None && a.address >= 0x08000000 && a.address < 0x0B000000; }

std::size_t slotAccesses(sim::Console& console) {
  const auto& trace = console.trace().accesses();
  return static_cast<std::size_t>(std::count_if(trace.begin(), trace.end(), inSlot));
}

// A chip in the middle of a write request has a write to come, whatever is sent next.
bool inWriteFrame(EepromChip::State state) {
  return state == EepromChip::State::WriteAddress || state == EepromChip::State::WriteData ||
         state == EepromChip::State::WriteEnd;
}

// slotsave's reader, run as the program runs it.
std::vector<std::uint8_t> readWithTheProgram(Bench& bench, EepromSize size, EepromRead expected = EepromRead::Done) {
  std::vector<std::uint8_t> out(bytesOf(size), 0xAA);
  std::optional<EepromRead> read;
  const sim::RunResult run = bench.console.run([&] { read = readEeprom(size, out.data()); });
  EXPECT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
  EXPECT_EQ(read, expected);  // out here: a failure's report needs more stack than the program's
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
    // chip's own width; the first is block 0's, 1 1 and then only 0s.
    const std::size_t requestUnits = c.size == EepromSize::Bytes512 ? 9 : 17;
    std::size_t slotAccesses = 0, requests = 0, replies = 0, run = 0;
    bool writing = false;
    std::vector<std::uint32_t> firstRequest;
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
      if (a.write && requests == 0) firstRequest.push_back(a.value);
    }
    endRun();
    std::vector<std::uint32_t> block0(requestUnits, 0);
    block0[0] = block0[1] = 1;
    EXPECT_EQ(firstRequest, block0);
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

// A reply nothing drives is refused at block 0, before a request of the wrong width can do harm,
// and with nothing written; after it the reader sends nothing until the DS is switched off,
// since the chip may be left in the middle of a request.
TEST(EepromReader, RefusesAReplyNothingDrivesAndThenEveryReadUntilSwitchedOff) {
  struct Case {
    const char* name;
    std::optional<EepromSize> chip;  // none: a cartridge without one, or an empty slot
    std::size_t romBytes;            // 0: an empty slot
    EepromSize read;
    EepromRead expected;
    unsigned requests;  // each with its reply
  };
  const Case cases[] = {
      // Block 0's 9 bits are 7 of an 8 KiB chip's 14 address bits: it waits for more, silent.
      {"8 KiB chip read at 512 bytes", EepromSize::Bytes8K, 4 * MiB, EepromSize::Bytes512, EepromRead::NothingAnswered, 1},
      {"8 KiB chip read at 512 bytes, 32 MiB ROM", EepromSize::Bytes8K, 32 * MiB, EepromSize::Bytes512,
       EepromRead::NothingAnswered, 1},
      // The 17-bit request's leftover 0s break a 512-byte chip's reply off; two more requests
      // bring it back into step, and it answers the third.
      {"512-byte chip read at 8 KiB", EepromSize::Bytes512, 4 * MiB, EepromSize::Bytes8K, EepromRead::SizeLooksWrong, 3},
      {"512-byte chip read at 8 KiB, 32 MiB ROM", EepromSize::Bytes512, 32 * MiB, EepromSize::Bytes8K,
       EepromRead::SizeLooksWrong, 3},
      // Open bus: every unit the address.
      {"no chip, read at 512 bytes", std::nullopt, 4 * MiB, EepromSize::Bytes512, EepromRead::NothingAnswered, 1},
      {"no chip, read at 8 KiB", std::nullopt, 4 * MiB, EepromSize::Bytes8K, EepromRead::NothingAnswered, 3},
      // Every unit 0xFFFF, as an empty slot reads at 18 cycles (and DeSmuME's EEPROM range).
      {"an empty slot, read at 512 bytes", std::nullopt, 0, EepromSize::Bytes512, EepromRead::NothingAnswered, 1},
      {"an empty slot, read at 8 KiB", std::nullopt, 0, EepromSize::Bytes8K, EepromRead::NothingAnswered, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Bench> made = c.chip ? std::make_unique<Bench>(*c.chip, c.romBytes, 11) : std::make_unique<Bench>(c.romBytes);
    Bench& bench = *made;
    bench.console.trace().record(true);
    readWithTheProgram(bench, c.read, c.expected);
    const std::size_t requestUnits = c.read == EepromSize::Bytes512 ? 9 : 17;
    EXPECT_EQ(slotAccesses(bench.console), c.requests * (requestUnits + 68));
    EXPECT_EQ(bench.console.slot().exmemcnt, 0x000F) << "EXMEMCNT as it was";
    if (bench.chip) {
      EXPECT_EQ(bench.contents(), bench.image);
      EXPECT_EQ(bench.chip->blocksWritten(), 0u);
      EXPECT_FALSE(inWriteFrame(bench.chip->state())) << "no write request begun";
    }

    // Then nothing reaches the slot, at either width, in this run or a later one: only
    // switching the DS off (a new console) ends it.
    bench.console.trace().clear();
    const std::uint64_t before = bench.console.clock().now();
    readWithTheProgram(bench, c.read, EepromRead::Stopped);
    readWithTheProgram(bench, c.read == EepromSize::Bytes512 ? EepromSize::Bytes8K : EepromSize::Bytes512,
                       EepromRead::Stopped);
    EXPECT_EQ(slotAccesses(bench.console), 0u);
    EXPECT_LT(sim::Clock::toSeconds(bench.console.clock().now() - before), 0.001);
  }
}

// An ARM7 that has not answered in 100 ms may still come to the request: the reader gives the
// slot back, keeps the buffer the request names for good, and sends nothing more. A late ARM7
// takes the request just as the ARM9 gives up and makes its DMA a millisecond later, meanwhile
// the program goes on (and would reuse freed memory: the console's heap ends the run at a free
// of that buffer).
TEST(EepromReader, AfterATimeOutKeepsItsBufferAndSendsNothingMore) {
  using Serving = sim::Console::Arm7Serving;
  for (const Serving serving : {Serving::Never, Serving::Late}) {
    SCOPED_TRACE(serving == Serving::Never ? "an ARM7 that never answers" : "an ARM7 that answers late");
    Bench bench(EepromSize::Bytes512, 4 * MiB, 13);
    bench.console.arm7Serving = serving;
    bench.console.trace().record(true);
    std::vector<std::uint8_t> out(512);
    std::uintptr_t next = 0;
    std::uint64_t gaveUp = 0;
    EepromRead first = EepromRead::Done, second = EepromRead::Done;
    const sim::RunResult run = bench.console.run([&] {
      first = readEeprom(EepromSize::Bytes512, out.data());
      gaveUp = bench.console.clock().now();
      // What the program does next: a buffer of its own, and its screens for a while.
      next = reinterpret_cast<std::uintptr_t>(::operator new(224, std::align_val_t{32}));
      while (bench.console.clock().now() < gaveUp + 2 * sim::Console::kArm7LateCycles) ds::mmio::read16(0x04000100);  // TM0CNT_L
      second = readEeprom(EepromSize::Bytes512, out.data());
    });
    ASSERT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
    EXPECT_EQ(first, EepromRead::NoAnswer);
    EXPECT_EQ(second, EepromRead::Stopped);
    EXPECT_LT(sim::Clock::toSeconds(bench.console.clock().now()), 0.2) << "one time-out, and no wait after it";
    EXPECT_EQ(bench.console.slot().exmemcnt, 0x000F) << "the slot back with the ARM9";
    EXPECT_EQ(bench.contents(), bench.image);
    EXPECT_EQ(bench.chip->state(), EepromChip::State::Idle) << "not a bit reached the chip";

    // The late DMA: the request's 9 units, read from the buffer still held, after the give-up.
    std::vector<std::uintptr_t> late;
    for (const sim::Access& a : bench.console.trace().accesses()) {
      if (a.by == Agent::Arm7Dma && !a.write && a.time >= gaveUp) late.push_back(a.address);
    }
    if (serving == Serving::Never) {
      EXPECT_TRUE(late.empty());
      continue;
    }
    ASSERT_EQ(late.size(), 9u);
    EXPECT_TRUE(late.back() + 2 <= next || late.front() >= next + 224) << "the program's next buffer is elsewhere";
  }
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
  bool otherWidth = false;         // requests of the other size's address width
  bool storedRequests = false;     // the requests made by the ARM9's own stores
  bool loadedReplies = false;      // the replies read by the ARM9's own loads
  bool loadInRequest = false;      // an ARM9 load from the chip before a request's last bit
  bool fourCycleRequests = false;  // the requests' DMA at a 4-cycle second access (EXMEMCNT bit 4)
  bool fourCycleReplies = false;   // the replies' DMA at a 4-cycle second access
};

std::vector<std::uint8_t> readWith(Bench& bench, EepromSize size, Mistake mistake) {
  std::vector<std::uint8_t> out(bytesOf(size));
  const sim::RunResult run = bench.console.run([&] {
    const bool small = (size == EepromSize::Bytes512) != mistake.otherWidth;
    const unsigned addressBits = small ? 6 : 14;
    auto* buffer = static_cast<std::uint16_t*>(::operator new(256, std::align_val_t{32}));
    std::uint16_t* request = buffer;
    std::uint16_t* reply = buffer + 32;
    const auto timing = [](bool fourCycles) {
      return static_cast<std::uint16_t>(fourCycles ? kRightTiming | ds::EXMEMCNT_ROM_SECOND_4 : kRightTiming);
    };
    const auto slotToArm7 = [](bool arm7) { ds::REG_EXMEMCNT = arm7 ? 0x0080 | kRightTiming : kRightTiming; };
    const auto send = [&](const std::uint16_t* units, unsigned n) {
      slotToArm7(true);
      ds::DC_FlushRange(request, 64);
      ASSERT_TRUE(ds::arm7SlotTransfer(reinterpret_cast<ds::Address>(units), kEeprom, static_cast<std::uint16_t>(n),
                                       timing(mistake.fourCycleRequests)));
    };
    for (std::uint32_t block = 0; block < out.size() / 8; ++block) {
      unsigned n = 0;
      request[n++] = 1;
      request[n++] = 1;
      for (unsigned i = addressBits; i-- > 0;) request[n++] = static_cast<std::uint16_t>(block >> i & 1);
      request[n++] = 0;
      if (mistake.storedRequests) {
        slotToArm7(false);
        for (unsigned i = 0; i < n; ++i) ds::mmio::write16(kEeprom + 2 * i, request[i]);
      } else if (mistake.loadInRequest) {
        send(request, n - 1);
        slotToArm7(false);
        ds::mmio::read16(kEeprom);
        send(request + n - 1, 1);
      } else {
        send(request, n);
      }
      if (mistake.loadedReplies) {
        slotToArm7(false);
        for (unsigned i = 0; i < 68; ++i) reply[i] = ds::mmio::read16(kEeprom + 2 * i);
      } else {
        slotToArm7(true);
        ASSERT_TRUE(ds::arm7SlotTransfer(kEeprom, reinterpret_cast<ds::Address>(reply), 68, timing(mistake.fourCycleReplies)));
        ds::DC_InvalidateRange(reply, 160);
      }
      for (unsigned i = 0; i < 64; ++i) {
        out[block * 8 + i / 8] = static_cast<std::uint8_t>(out[block * 8 + i / 8] << 1 | (reply[4 + i] & 1));
      }
    }
    slotToArm7(false);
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

// Each row's mistake alone, at both sizes: a chip that let that one through would read right.
TEST(EepromChip, AReaderMistakeReadsGarbageOrCorruptsTheChip) {
  struct Case {
    const char* name;
    Mistake mistake;
    bool corrupts512;  // the 512-byte chip changed (the 8 KiB one never is)
  };
  const Case cases[] = {
      {"no mistake: reads right", {}, false},
      // 8 KiB requests to a 512-byte chip: their leftover bits start requests of their own, some
      // of them writes. 512-byte requests to an 8 KiB chip leave it waiting for more address bits:
      // it never replies.
      {"requests of the other width", {.otherWidth = true}, true},
      // The GBATEK rule: plain processor stores and loads within a request do not work.
      {"requests by processor stores", {.storedRequests = true}, false},
      {"replies by processor loads", {.loadedReplies = true}, false},
      {"a processor load before a request's closing bit", {.loadInRequest = true}, false},
      // At 4 cycles the chip cannot follow a burst.
      {"requests at a 4-cycle second access", {.fourCycleRequests = true}, false},
      {"replies at a 4-cycle second access", {.fourCycleReplies = true}, false},
  };
  for (const Case& c : cases) {
    for (const EepromSize size : {EepromSize::Bytes512, EepromSize::Bytes8K}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << bytesOf(size) << " bytes");
      Bench bench(size, 4 * MiB, 3);
      const auto read = readWith(bench, size, c.mistake);
      const bool right = !c.mistake.otherWidth && !c.mistake.storedRequests && !c.mistake.loadedReplies &&
                         !c.mistake.loadInRequest && !c.mistake.fourCycleRequests && !c.mistake.fourCycleReplies;
      if (right) {
        EXPECT_EQ(read, bench.image);
      } else {
        // Not a stray bit: most of the save is wrong.
        EXPECT_GT(bytesDiffering(read, bench.image), read.size() / 2);
      }
      const bool corrupted = c.corrupts512 && size == EepromSize::Bytes512;
      EXPECT_EQ(bench.contents() != bench.image, corrupted);
      if (!corrupted) {
        EXPECT_EQ(bench.chip->blocksWritten(), 0u);
      }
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

// slotsave's "Back up the save" for an EEPROM game whose cartridge does not answer as the game's
// entry says (FADE is listed at 512 bytes, ALFE at 8 KiB), and with an ARM7 that answers late:
// the screen says why, the chip is as it was, no file is left, and a second try sends nothing.
TEST(EepromBackup, ARefusedReadLeavesTheChipAndTheCardAndStopsEepromReading) {
  using Serving = sim::Console::Arm7Serving;
  struct Case {
    const char* name;
    const char* code;
    const char* kind;  // --backup
    std::size_t chipBytes;
    Serving arm7;
    const char* says;  // the first line of the refusal
  };
  const Case cases[] = {
      {"an 8 KiB chip read at 512 bytes", "FADE", "eeprom8k", 8192, Serving::InTime, "No EEPROM answered at this size."},
      {"no EEPROM, read at 512 bytes", "FADE", "none", 0, Serving::InTime, "No EEPROM answered at this size."},
      {"no EEPROM, read at 8 KiB", "ALFE", "none", 0, Serving::InTime, "No EEPROM answered at this size."},
      {"a 512-byte chip read at 8 KiB", "ALFE", "eeprom512", 512, Serving::InTime, "The size looks wrong: the chip"},
      {"an ARM7 that answers after the ARM9 gave up", "FADE", "eeprom512", 512, Serving::Late,
       "The EEPROM read did not finish."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slotsave_test::Setting s{slotsave_test::makeRom(256 * 1024, c.code, "EEPROM_V124", 0x4000), c.kind,
                             noise(c.chipBytes, 17)};
    // And again, once a key has brought the menu back from the refusal.
    s.keys = std::string(slotsave_test::kBackUp) + " 300 b 30 " + slotsave_test::kBackUp;
    s.maxSeconds = 10;
    s.watchFor = c.says;
    s.options = [&](runner::Options& options) { options.arm7 = c.arm7; };
    const slotsave_test::Outcome o = slotsave_test::runSlotsave(s);
    EXPECT_EQ(o.status, runner::kWaitingForKeys) << testing::PrintToString(o.top);
    EXPECT_TRUE(o.shownAt) << "the first try's refusal";
    // The second try, on the screen now.
    EXPECT_TRUE(o.says("EEPROM reading stopped after")) << testing::PrintToString(o.top);
    EXPECT_TRUE(o.says("Switch the DS off before"));
    EXPECT_TRUE(o.says("trying again."));
    EXPECT_TRUE(o.says("Nothing was written."));
    EXPECT_EQ(o.chip, s.contents);
    EXPECT_FALSE(o.file(std::string(c.code) + ".sav"));
    EXPECT_EQ(o.cardDamage, "");
  }
}

}  // namespace
