// The simulated backup chips writing: flash program and erase with their busy periods and
// status reads, commands lost while busy, Atmel's page write and its load pause, Macronix's
// terminate, the injected faults and those that clear on a retry; SRAM taking writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scratch_dir.h"
#include "sim/cartridge_loader.h"
#include "sim/clock.h"
#include "sim/flash_chip.h"
#include "sim/game_pak.h"
#include "sim/sram_chip.h"

namespace {

using sim::FlashChip;
using State = FlashChip::State;
using Bytes = std::vector<std::uint8_t>;

struct ChipWrite {
  std::uint32_t offset;
  std::uint8_t value;
};

void send(FlashChip& chip, std::initializer_list<ChipWrite> writes) {
  for (const ChipWrite& w : writes) chip.write(w.offset, w.value);
}
void program(FlashChip& chip, std::uint32_t offset, std::uint8_t value) {
  send(chip, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {offset, value}});
}
void eraseSector(FlashChip& chip, std::uint32_t offset) {
  send(chip, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {offset, 0x30}});
}
void eraseChip(FlashChip& chip) {
  send(chip, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x10}});
}
void writePage(FlashChip& chip, std::uint32_t page, const Bytes& bytes, sim::Clock* clock = nullptr,
               std::uint64_t gap = 0) {
  send(chip, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}});
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    chip.write(page + static_cast<std::uint32_t>(i), bytes[i]);
    if (clock) clock->advance(gap);
  }
}

// The four chips with 4 KiB sectors, and how long each of their operations may take at most.
struct SectorChip {
  const char* name;
  FlashChip::Id id;
  unsigned banks;
  double maxProgramMs, maxEraseMs;
  bool terminates;  // Macronix: a failed operation holds until F0>5555
};
const SectorChip kSectorChips[] = {
    {"SST", gba::flash::kSst64K, 1, 10, 40, false},
    {"Panasonic", gba::flash::kPanasonic64K, 1, 10, 500, false},
    {"Macronix 64 KiB", gba::flash::kMacronix64K, 1, 10, 2000, true},
    {"Sanyo", gba::flash::kSanyo128K, 2, 10, 2000, false},
    {"Macronix 128 KiB", gba::flash::kMacronix128K, 2, 10, 2000, true},
};

std::uint64_t ms(double milliseconds) { return sim::Clock::fromSeconds(milliseconds / 1000); }

TEST(FlashWrite, ProgramAndEraseAreBusyWithStatusReadsThenDone) {
  for (const SectorChip& c : kSectorChips) {
    SCOPED_TRACE(c.name);
    sim::Clock clock;
    const Bytes image = noise(c.banks * FlashChip::kBankBytes, 5);
    FlashChip chip(c.id, image);
    chip.setClock(&clock);

    eraseSector(chip, 0x3000);
    EXPECT_EQ(chip.state(), State::Busy);
    // Status, not data: bit 7 the complement of the erased value's, bit 6 toggling each read.
    const std::uint8_t first = chip.read(0x3000), second = chip.read(0x7777);
    EXPECT_EQ(first & 0x80, 0);
    EXPECT_EQ((first ^ second) & 0x40, 0x40);
    // Commands given while busy are lost: this program never happens.
    program(chip, 0x3010, 0x00);
    clock.advance(ms(c.maxEraseMs));
    EXPECT_EQ(chip.state(), State::Ready);
    for (std::uint32_t i = 0x3000; i < 0x4000; ++i) ASSERT_EQ(chip.read(i), 0xFF) << i;
    EXPECT_EQ(chip.read(0x2FFF), image[0x2FFF]);
    EXPECT_EQ(chip.read(0x4000), image[0x4000]);

    // Program: bit 7 of the status is the complement of the value's, until the value reads back.
    program(chip, 0x3456, 0x5A);
    EXPECT_EQ(chip.read(0x3456) & 0x80, 0x80);
    EXPECT_NE(chip.read(0x3456), 0x5A);
    clock.advance(ms(c.maxProgramMs));
    EXPECT_EQ(chip.read(0x3456), 0x5A);
    // Programming only clears bits: 0x5A then 0xF0 gives 0x50, never 0xF0.
    program(chip, 0x3456, 0xF0);
    clock.advance(ms(c.maxProgramMs));
    EXPECT_EQ(chip.read(0x3456), 0x50);
    EXPECT_EQ(chip.erasedSectors(), 1u);

    eraseChip(chip);
    EXPECT_EQ(chip.state(), State::Busy);
    clock.advance(ms(2000));
    EXPECT_TRUE(std::ranges::all_of(chip.contents(), [](std::uint8_t b) { return b == 0xFF; }));
  }
}

TEST(FlashWrite, FaultsHoldTheChipBusyToTheTimeOutAndLeaveTheMemory) {
  enum class Fault { SectorNeverErased, ByteNeverProgrammed };
  for (const SectorChip& c : kSectorChips) {
    for (Fault fault : {Fault::SectorNeverErased, Fault::ByteNeverProgrammed}) {
      SCOPED_TRACE(testing::Message() << c.name << (fault == Fault::SectorNeverErased ? ", erase" : ", program"));
      sim::Clock clock;
      Bytes image = noise(c.banks * FlashChip::kBankBytes, 9);
      image[0x5123] = 0xFF;  // erased, ready to program
      FlashChip chip(c.id, image);
      chip.setClock(&clock);
      FlashChip::Faults faults;
      if (fault == Fault::SectorNeverErased) faults.sectorNeverErased = 0x5800;  // any offset inside it
      else faults.byteNeverProgrammed = 0x5123;
      chip.setFaults(faults);

      if (fault == Fault::SectorNeverErased) eraseSector(chip, 0x5000);
      else program(chip, 0x5123, 0x00);
      const double limit = fault == Fault::SectorNeverErased ? c.maxEraseMs : c.maxProgramMs;
      clock.advance(ms(limit) - 1);
      EXPECT_EQ(chip.state(), State::Busy) << "busy to the published maximum";
      clock.advance(ms(1000));
      EXPECT_EQ(chip.state(), c.terminates ? State::Busy : State::Ready);
      if (c.terminates) {
        chip.write(0x1234, 0xF0);  // terminate only at 0x5555
        EXPECT_EQ(chip.state(), State::Busy);
        chip.write(0x5555, 0xF0);
        EXPECT_EQ(chip.state(), State::Ready);
      }
      EXPECT_TRUE(std::ranges::equal(chip.contents(), image)) << "a failed operation changes nothing";
      // Other sectors and bytes still work.
      program(chip, 0x9000, 0x00);
      clock.advance(ms(10));
      EXPECT_EQ(chip.read(0x9000), 0x00);
    }
  }
}

// Worn chips that come right on a retry, as the games' own save library expects: each try
// before the one that works fails as the never-working fault does (busy to the time-out, memory
// unchanged). The operations act on bank 0's sector 0x5000 (Atmel: its page 0x5100), or bank 1's.
TEST(FlashWrite, FaultsThatClearOnARetryFailEveryTryBeforeTheirOwn) {
  enum class Op { EraseSector, EraseChip, Program, AtmelPage };
  using Retry = FlashChip::Retry;
  struct Case {
    const char* name;
    FlashChip::Id id;
    bool bank1;
    Op op;
    FlashChip::Faults faults;
    unsigned works;  // the try that works; 0: none of the five
  };
  const Case cases[] = {
      {"sector erases at the 2nd try", gba::flash::kPanasonic64K, false, Op::EraseSector, {.sectorErasesOnTry = Retry{0x5800, 2}}, 2},
      {"sector in bank 1 erases at the 4th try", gba::flash::kSanyo128K, true, Op::EraseSector,
       {.sectorErasesOnTry = Retry{0x15800, 4}}, 4},
      {"sector never erases", gba::flash::kSst64K, false, Op::EraseSector, {.sectorNeverErased = 0x5800}, 0},
      {"a chip erase is a try of the sector", gba::flash::kPanasonic64K, false, Op::EraseChip, {.sectorErasesOnTry = Retry{0x5800, 3}}, 3},
      {"byte programs at the 2nd try", gba::flash::kMacronix64K, false, Op::Program, {.byteProgramsOnTry = Retry{0x5123, 2}}, 2},
      {"byte in bank 1 programs at the 3rd try", gba::flash::kMacronix128K, true, Op::Program,
       {.byteProgramsOnTry = Retry{0x15123, 3}}, 3},
      {"byte never programs", gba::flash::kPanasonic64K, false, Op::Program, {.byteNeverProgrammed = 0x5123}, 0},
      {"Atmel page erases at the 2nd write", gba::flash::kAtmel64K, false, Op::AtmelPage, {.sectorErasesOnTry = Retry{0x5140, 2}}, 2},
      {"Atmel byte takes at the 3rd page write", gba::flash::kAtmel64K, false, Op::AtmelPage, {.byteProgramsOnTry = Retry{0x5123, 3}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t bank = c.bank1 ? FlashChip::kBankBytes : 0;
    Bytes image = noise(FlashChip::banksOf(c.id) * FlashChip::kBankBytes, 11);
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(bank + 0x5000), 0x1000, 0xFF);  // erased, ready to program
    image[bank + 0x5800] = 0x00;  // something for an erase to erase
    FlashChip chip(c.id, image);  // no clock: an operation, done or failed, ends at once
    chip.setFaults(c.faults);
    if (c.bank1) send(chip, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xB0}, {0x0000, 0x01}});
    const Bytes zeros(FlashChip::kAtmelPageBytes, 0x00);
    unsigned worked = 0;
    for (unsigned attempt = 1; attempt <= 5 && !worked; ++attempt) {
      switch (c.op) {
        case Op::EraseSector: eraseSector(chip, 0x5000); break;
        case Op::EraseChip: eraseChip(chip); break;
        case Op::Program: program(chip, 0x5123, 0x00); break;
        case Op::AtmelPage: writePage(chip, 0x5100, zeros); break;
      }
      if (chip.state() == State::Busy) chip.write(0x5555, 0xF0);  // Macronix holds a failed one until told
      ASSERT_EQ(chip.state(), State::Ready);
      bool done = false;
      switch (c.op) {
        case Op::EraseSector:
        case Op::EraseChip: done = chip.read(0x5800) == 0xFF; break;
        case Op::Program: done = chip.read(0x5123) == 0x00; break;
        case Op::AtmelPage:
          done = std::all_of(chip.contents().begin() + 0x5100, chip.contents().begin() + 0x5180, [](auto b) { return b == 0; });
          break;
      }
      if (done) worked = attempt;
      else EXPECT_EQ(chip.contents()[bank + 0x5800], 0x00) << "a failed try changes nothing";
    }
    EXPECT_EQ(worked, c.works);
  }
}

TEST(FlashWrite, AtmelPageWriteIsBusyAndEndsItsLoadAfterAPause) {
  const Bytes image = noise(FlashChip::kBankBytes, 21);
  const Bytes page = noise(FlashChip::kAtmelPageBytes, 22);
  struct Case {
    const char* name;
    std::uint64_t gap;        // bus cycles between two bytes of the page
    std::size_t bytesTaken;   // those that land; the rest of the page reads 0xFF
  };
  const Case cases[] = {
      {"back to back", 18, 128},
      {"a pause after the first byte", FlashChip::kAtmelLoadPause + 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Clock clock;
    FlashChip atmel(gba::flash::kAtmel64K, image);
    atmel.setClock(&clock);
    writePage(atmel, 0x0400, page, &clock, c.gap);
    if (c.bytesTaken == 128) {
      EXPECT_EQ(atmel.state(), State::Busy);
    }
    clock.advance(ms(40));
    ASSERT_EQ(atmel.state(), State::Ready);
    for (std::size_t i = 0; i < 128; ++i) {
      ASSERT_EQ(atmel.read(0x0400 + static_cast<std::uint32_t>(i)), i < c.bytesTaken ? page[i] : 0xFF) << i;
    }
    EXPECT_EQ(atmel.read(0x03FF), image[0x03FF]);
    EXPECT_EQ(atmel.read(0x0480), image[0x0480]);
  }

  // A page that never finishes: the chip is busy for its 40 ms, then reads the old page.
  sim::Clock clock;
  FlashChip atmel(gba::flash::kAtmel64K, image);
  atmel.setClock(&clock);
  FlashChip::Faults neverErased;
  neverErased.sectorNeverErased = 0x0880;
  atmel.setFaults(neverErased);
  writePage(atmel, 0x0880, page);
  clock.advance(ms(39));
  EXPECT_EQ(atmel.state(), State::Busy);
  clock.advance(ms(2));
  EXPECT_EQ(atmel.state(), State::Ready);
  EXPECT_TRUE(std::ranges::equal(atmel.contents(), image));
}

TEST(FlashWrite, AChipCanAnswerWithAnotherId) {
  FlashChip chip(gba::flash::kPanasonic64K, noise(FlashChip::kBankBytes, 1));
  FlashChip::Faults otherId;
  otherId.answersAs = FlashChip::Id{0x12, 0x34};
  chip.setFaults(otherId);
  send(chip, {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}});
  EXPECT_EQ(chip.read(0), 0x12);
  EXPECT_EQ(chip.read(1), 0x34);
}

TEST(FlashWrite, LoadedCartridgesRunOnTheConsoleClockAndSramTakesWrites) {
  ScratchDir dir;
  sim::Clock clock;
  for (const char* kind : {"flash64k", "flash64k-sst", "flash64k-atmel", "flash128k-macronix"}) {
    SCOPED_TRACE(kind);
    auto pak = sim::loadCartridge(std::nullopt, sim::parseBackupSpec(kind), &clock);
    auto* flash = dynamic_cast<FlashChip*>(pak->backup());
    ASSERT_NE(flash, nullptr);
    eraseChip(*flash);
    EXPECT_EQ(flash->state(), State::Busy);
  }
  const auto sst = sim::loadCartridge(std::nullopt, sim::parseBackupSpec("flash64k-sst"));
  send(*dynamic_cast<FlashChip*>(sst->backup()), {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}});
  EXPECT_EQ(sst->readSram(0), 0xBF);
  EXPECT_EQ(sst->readSram(1), 0xD4);

  sim::SramChip sram;
  sram.write(0x8123, 0x42);  // through the mirror
  EXPECT_EQ(sram.read(0x0123), 0x42);
  EXPECT_EQ(sram.contents()[0x0123], 0x42);
}

}  // namespace
