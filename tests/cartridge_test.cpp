// The simulated cartridges: the flash command state machine, SRAM's mirror, the ROM's open bus,
// the slot's ownership and timings, and loading cartridges from files.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ds.h"
#include "scratch_dir.h"
#include "sim/cartridge_loader.h"
#include "sim/console.h"
#include "sim/eeprom_chip.h"
#include "sim/flash_chip.h"
#include "sim/sram_chip.h"

namespace {

using sim::FlashChip;
using State = FlashChip::State;

struct Write {
  std::uint32_t offset;
  std::uint8_t value;
};

void send(FlashChip& chip, const std::vector<Write>& writes) {
  for (const Write& w : writes) chip.write(w.offset, w.value);
}

const std::vector<Write> kUnlock = {{0x5555, 0xAA}, {0x2AAA, 0x55}};

std::vector<Write> command(std::uint8_t code, std::vector<Write> then = {}) {
  std::vector<Write> writes = kUnlock;
  writes.push_back({0x5555, code});
  writes.insert(writes.end(), then.begin(), then.end());
  return writes;
}

std::vector<Write> eraseCommand(Write last) {
  std::vector<Write> writes = command(0x80, kUnlock);
  writes.push_back(last);
  return writes;
}

std::uint8_t at(const FlashChip& chip, std::size_t offset) { return chip.contents()[offset]; }

// Every chip modelled: the program's table of them.
using gba::flash::Chip;
using gba::flash::kChips;

TEST(FlashChip, IdentifiesItselfUntilToldWithTheFullSequence) {
  struct Case {
    const char* name;
    std::vector<Write> leave;
    bool stillIdentifying;
  };
  const Case cases[] = {
      {"AA 55 F0", command(0xF0), false},
      // A lone F0 is only Macronix's end of a timed-out program or erase: on no chip does it
      // end identify mode.
      {"F0 alone at 0x5555", {{0x5555, 0xF0}}, true},
      {"F0 alone elsewhere", {{0x1234, 0xF0}}, true},
  };
  for (const Chip& chip : kChips) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << chip.maker << ' ' << chip.banks * 64 << " KiB, leaving with " << c.name);
      FlashChip flash(chip.id, noise(chip.banks * FlashChip::kBankBytes, 7));
      send(flash, command(0x90));
      EXPECT_EQ(flash.read(0), chip.id.maker);
      EXPECT_EQ(flash.read(1), chip.id.device);
      EXPECT_EQ(flash.read(2), at(flash, 2));  // only the first two bytes answer with IDs
      send(flash, c.leave);
      EXPECT_EQ(flash.identifying(), c.stillIdentifying);
      EXPECT_EQ(flash.read(0), c.stillIdentifying ? chip.id.maker : at(flash, 0));
      EXPECT_EQ(flash.read(1), c.stillIdentifying ? chip.id.device : at(flash, 1));
    }
  }
}

TEST(FlashChip, BankSelectNeedsTheUnlockFirst) {
  const std::vector<Write> unlockedNot[] = {
      {{0x5555, 0xB0}, {0x0000, 0x01}},                  // no unlock at all
      {{0x5555, 0xAA}, {0x5555, 0xB0}, {0x0000, 0x01}},  // half of it
      {{0x2AAA, 0x55}, {0x5555, 0xB0}, {0x0000, 0x01}},  // the other half
  };
  for (const Chip& chip : kChips) {
    if (chip.banks != 2) continue;
    for (const auto& writes : unlockedNot) {
      SCOPED_TRACE(testing::Message() << chip.maker << ", " << writes.size() << " writes");
      const auto image = noise(2 * FlashChip::kBankBytes, 13);
      FlashChip flash(chip.id, image);
      send(flash, writes);
      EXPECT_EQ(flash.currentBank(), 0u);
      EXPECT_EQ(flash.read(0), image[0]);
      EXPECT_TRUE(std::ranges::equal(flash.contents(), image));
      send(flash, command(0xB0, {{0x0000, 0x01}}));  // the whole command still works
      EXPECT_EQ(flash.currentBank(), 1u);
    }
  }
}

TEST(FlashChip, AtmelWritesWholePagesAndHasNoSectorErase) {
  const auto image = noise(FlashChip::kBankBytes, 17);
  FlashChip atmel(gba::flash::kAtmel64K, image);
  // A page is erased and takes its 128 bytes as given, setting bits as well as clearing them.
  std::vector<Write> page;
  for (std::uint32_t i = 0; i < 128; ++i) page.push_back({0x0180 + i, static_cast<std::uint8_t>(i)});
  send(atmel, command(0xA0, page));
  for (std::uint32_t i = 0; i < 128; ++i) ASSERT_EQ(atmel.read(0x0180 + i), i);
  EXPECT_EQ(atmel.read(0x017F), image[0x017F]);
  EXPECT_EQ(atmel.read(0x0200), image[0x0200]);
  EXPECT_EQ(atmel.state(), State::Ready);

  send(atmel, eraseCommand({0x1000, 0x30}));
  EXPECT_EQ(atmel.read(0x1234), image[0x1234]) << "no 4 KiB sector erase on Atmel";
  send(atmel, eraseCommand({0x5555, 0x10}));
  EXPECT_EQ(atmel.read(0x1234), 0xFF) << "chip erase works on every chip";
}

TEST(FlashChip, ProgrammingOnlyClearsBitsAndErasingSetsThemAgain) {
  FlashChip chip(2);
  send(chip, command(0xA0, {{0x1234, 0x5A}}));
  EXPECT_EQ(chip.read(0x1234), 0x5A);
  send(chip, command(0xA0, {{0x1234, 0xF0}}));
  EXPECT_EQ(chip.read(0x1234), 0x50);  // 0x5A & 0xF0
  chip.write(0x1235, 0x00);            // a write outside a command programs nothing
  EXPECT_EQ(chip.read(0x1235), 0xFF);

  // Sector erase: the 4 KiB at 0x1000 of the bank shown, nothing around it.
  send(chip, command(0xA0, {{0x0FFF, 0x00}}));
  send(chip, command(0xA0, {{0x2000, 0x00}}));
  send(chip, eraseCommand({0x1000, 0x30}));
  EXPECT_EQ(chip.read(0x1234), 0xFF);
  EXPECT_EQ(chip.read(0x0FFF), 0x00);
  EXPECT_EQ(chip.read(0x2000), 0x00);
  EXPECT_EQ(chip.state(), State::Ready);
}

TEST(FlashChip, ChipEraseClearsBothBanks) {
  FlashChip chip(std::vector<std::uint8_t>(2 * FlashChip::kBankBytes, 0x00));
  send(chip, eraseCommand({0x5555, 0x10}));
  for (std::uint8_t b : chip.contents()) ASSERT_EQ(b, 0xFF);
}

TEST(FlashChip, BankSelectMovesTheWindowOnlyOnA128KChip) {
  const auto image = noise(2 * FlashChip::kBankBytes, 3);
  FlashChip big(image);
  send(big, command(0xB0, {{0x0000, 0x01}}));
  EXPECT_EQ(big.currentBank(), 1u);
  EXPECT_EQ(big.read(0x0000), image[0x10000]);
  EXPECT_EQ(big.read(0xFFFF), image[0x1FFFF]);
  send(big, command(0xA0, {{0x0010, 0x00}}));  // programming goes to the bank shown
  EXPECT_EQ(big.contents()[0x10010], 0x00);
  EXPECT_EQ(big.contents()[0x00010], image[0x00010]);
  send(big, command(0xB0, {{0x0000, 0x00}}));
  EXPECT_EQ(big.read(0x0000), image[0]);

  const std::vector<std::uint8_t> small(image.begin(), image.begin() + FlashChip::kBankBytes);
  FlashChip chip(small);
  send(chip, command(0xB0, {{0x0000, 0x01}}));
  EXPECT_EQ(chip.currentBank(), 0u);
  EXPECT_EQ(chip.state(), State::Ready);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), chip.contents().begin()));  // the bank number programmed nothing
}

TEST(FlashChip, ABrokenSequenceGoesBackToReadingData) {
  // Each sequence goes wrong at its last write; the chip must then be reading data, unchanged,
  // and take the next proper command.
  struct Case {
    const char* name;
    std::vector<Write> writes;
  };
  const Case cases[] = {
      {"second unlock at the wrong offset", {{0x5555, 0xAA}, {0x2AAB, 0x55}}},
      {"second unlock with the wrong value", {{0x5555, 0xAA}, {0x2AAA, 0x54}}},
      {"command at the wrong offset", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5554, 0x90}}},
      {"unknown command", command(0x77)},
      {"erase without its second unlock", command(0x80, {{0x5555, 0x10}})},
      {"erase with a bad second unlock", command(0x80, {{0x5555, 0xAA}, {0x1234, 0x55}, {0x5555, 0x10}})},
      {"unknown erase command", eraseCommand({0x5555, 0x20})},
      {"chip erase at the wrong offset", eraseCommand({0x5556, 0x10})},
      {"sector erase off a sector start", eraseCommand({0x1001, 0x30})},
      {"bank number not at offset 0", command(0xB0, {{0x0001, 0x01}})},
      {"reset in the middle", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x2AAA, 0xF0}}},
  };
  const auto image = noise(2 * FlashChip::kBankBytes, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashChip chip(image);
    send(chip, c.writes);
    EXPECT_EQ(chip.state(), State::Ready);
    EXPECT_FALSE(chip.identifying());
    EXPECT_EQ(chip.currentBank(), 0u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.contents().begin()));
    send(chip, command(0x90));
    EXPECT_EQ(chip.read(0), 0x62);
  }
}

TEST(Cartridge, SlotShowsSramMirroredRomWithOpenBusAndChargesAccessTimes) {
  sim::Console console;
  const auto rom = noise(1024, 1);
  const auto sram = noise(sim::SramChip::kBytes, 2);
  console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(rom), std::make_unique<sim::SramChip>(sram)));

  // The ARM7 owns the slot at power-on: the ARM9 reads zeros and its writes are lost.
  EXPECT_EQ(ds::GBA_SRAM[0x10].read(), 0);
  EXPECT_EQ(ds::GBA_ROM[0].read(), 0);
  ds::GBA_SRAM[0x10] = 0x00;
  ds::sysSetCartOwner(ds::CartOwner::Arm9);
  ds::REG_EXMEMCNT |= 0x000F;
  EXPECT_EQ(ds::GBA_SRAM[0x10].read(), sram[0x10]);

  EXPECT_EQ(ds::GBA_SRAM[0x8010].read(), sram[0x10]);  // 32 KiB, seen twice
  ds::GBA_SRAM[0xFFFF] = 0x42;
  EXPECT_EQ(ds::GBA_SRAM[0x7FFF].read(), 0x42);
  EXPECT_EQ(ds::GBA_ROM[511].read(), rom[1022] | rom[1023] << 8);
  EXPECT_EQ(ds::GBA_ROM[512].read(), 512);  // past the image: the address the slot put on the bus
  EXPECT_EQ(ds::GBA_ROM[0x123456].read(), 0x3456);

  const unsigned kCycles[4] = {10, 8, 6, 18};
  for (std::uint16_t setting = 0; setting < 4; ++setting) {
    SCOPED_TRACE(setting);
    ds::REG_EXMEMCNT = static_cast<std::uint16_t>(setting | setting << 2);
    std::uint64_t before = console.clock().now();
    ds::GBA_SRAM[0].read();
    EXPECT_EQ(console.clock().now() - before, kCycles[setting]);
    before = console.clock().now();
    ds::GBA_ROM[0].read();
    EXPECT_EQ(console.clock().now() - before, kCycles[setting]);
  }
}

// The open bus read by the program, past a ROM image and in an empty slot, at every ROM access
// time: each unit is read twice, the full way and then from the page of plain memory the first
// read found (bus.h), which must agree; on a page's first and last units, in the page where an
// image ends, and where a dirty contact or a slow ROM keeps reads on the full way.
TEST(Cartridge, OpenBusReadsAsTheSlotDrivesIt) {
  enum Slot { Empty, Image200KiB, FlakyPastImage, SlowImage };
  struct Case {
    Slot slot;
    std::uint16_t setting;  // EXMEMCNT's ROM bits: 10, 8, 6 or 18 cycles
    std::uint32_t unit;     // GBA_ROM's 16-bit unit
    std::uint16_t first;
    std::uint16_t again;
  };
  const Case cases[] = {
      // An empty slot: the address at 6 and 8 cycles, that OR 0xFE08 at 10, all ones at 18.
      {Empty, 2, 0x100, 0x0100, 0x0100},
      {Empty, 1, 0x100, 0x0100, 0x0100},
      {Empty, 0, 0x100, 0xFF08, 0xFF08},
      {Empty, 3, 0x100, 0xFFFF, 0xFFFF},
      {Empty, 2, 0x1FFFF, 0xFFFF, 0xFFFF},  // the low 16 bits of the unit: a page's last
      {Empty, 2, 0x20000, 0x0000, 0x0000},  // and the next page's first
      {Empty, 0, 0xFFFFFF, 0xFFFF, 0xFFFF},
      // Past an image that ends inside a 128 KiB page: the address, at any access time.
      {Image200KiB, 2, 0x19000, 0x9000, 0x9000},  // in the image's own last page
      {Image200KiB, 2, 0x1FFFF, 0xFFFF, 0xFFFF},
      {Image200KiB, 2, 0x20000, 0x0000, 0x0000},  // the first page wholly past it
      {Image200KiB, 0, 0x54321, 0x4321, 0x4321},
      {Image200KiB, 3, 0xFFFFFF, 0xFFFF, 0xFFFF},
      // A dirty contact on a byte past the image: its second read has a bit wrong.
      {FlakyPastImage, 2, 0x300000, 0x0000, 0x0100},
      // A ROM that needs 8 cycles, read at 6: its own bytes give the address too, as past it.
      {SlowImage, 2, 0x100, 0x0100, 0x0100},
      {SlowImage, 2, 0x20000, 0x0000, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", setting " << c.setting << ", unit 0x" << std::hex << c.unit);
    sim::Console console;
    if (c.slot != Empty) {
      auto pak = std::make_unique<sim::GamePak>(sim::RomImage(noise(200 * 1024, 1)), nullptr);
      if (c.slot == FlakyPastImage) pak->setFlaky({sim::FlakyByte::In::Rom, 2 * 0x300000 + 1, 2});
      if (c.slot == SlowImage) pak->setSlowRom(8);
      console.slot().insert(std::move(pak));
    }
    std::uint16_t first = 0, again = 0;
    console.run([&] {  // pages of plain memory answer only the program's reads
      ds::sysSetCartOwner(ds::CartOwner::Arm9);
      ds::REG_EXMEMCNT = static_cast<std::uint16_t>((ds::REG_EXMEMCNT & ~0x000C) | c.setting << 2);
      first = ds::GBA_ROM[c.unit].read();
      again = ds::GBA_ROM[c.unit].read();
    });
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(again, c.again);
  }
}

// Every chip on the SRAM window needs EXMEMCNT's slowest SRAM setting (18 cycles). Faster, its
// reads are wrong at every offset, the same wrong byte each time, and its writes do not take.
TEST(Cartridge, BackupChipsAnswerOnlyAtTheSlowestSramSetting) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<sim::BackupChip>(const std::vector<std::uint8_t>&)> make;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"SRAM", [](const auto& image) { return std::make_unique<sim::SramChip>(image); }, 32 * 1024},
      {"Panasonic flash", [](const auto& image) { return std::make_unique<FlashChip>(gba::flash::kPanasonic64K, image); }, 65536},
      {"Atmel flash", [](const auto& image) { return std::make_unique<FlashChip>(gba::flash::kAtmel64K, image); }, 65536},
      {"Macronix 64 KiB flash",
       [](const auto& image) { return std::make_unique<FlashChip>(gba::flash::kMacronix64K, image); }, 65536},
      {"Sanyo flash", [](const auto& image) { return std::make_unique<FlashChip>(gba::flash::kSanyo128K, image); }, 131072},
      {"Macronix 128 KiB flash",
       [](const auto& image) { return std::make_unique<FlashChip>(gba::flash::kMacronix128K, image); }, 131072},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    ds::sysSetCartOwner(ds::CartOwner::Arm9);
    const auto image = noise(c.bytes, 21);
    console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(), c.make(image)));
    for (std::uint16_t setting = 0; setting < 3; ++setting) {  // 10, 8 and 6 cycles
      SCOPED_TRACE(setting);
      ds::REG_EXMEMCNT = static_cast<std::uint16_t>(0x000C | setting);
      std::size_t right = 0, unsteady = 0;
      for (std::size_t offset = 0; offset < 0x10000; ++offset) {
        const std::uint8_t first = ds::GBA_SRAM[offset];
        right += first == image[offset % image.size()];
        unsteady += ds::GBA_SRAM[offset] != first;
      }
      EXPECT_EQ(right, 0u);
      EXPECT_EQ(unsteady, 0u) << "the same wrong byte every time";
      ds::GBA_SRAM[0x0100] = 0x00;  // does not take
    }
    ds::REG_EXMEMCNT = 0x000F;  // 18 cycles
    for (std::size_t offset = 0; offset < 0x10000; ++offset) {
      ASSERT_EQ(ds::GBA_SRAM[offset].read(), image[offset % image.size()]) << offset;
    }
    const auto* pak = static_cast<sim::GamePak*>(console.slot().cartridge());
    EXPECT_TRUE(std::ranges::equal(pak->backup()->contents(), image));
  }
}

TEST(Cartridge, ChipsWithoutAWindowReadErased) {
  sim::Console console;
  ds::sysSetCartOwner(ds::CartOwner::Arm9);
  const auto eeprom = noise(sim::EepromChip::kSmallBytes, 5);
  console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(), std::make_unique<sim::EepromChip>(eeprom)));
  ds::GBA_SRAM[0] = 0x00;
  EXPECT_EQ(ds::GBA_SRAM[0].read(), 0xFF);
  EXPECT_EQ(ds::GBA_SRAM[0x1FF].read(), 0xFF);
  const auto kept = console.slot().cartridge();
  EXPECT_TRUE(std::ranges::equal(static_cast<sim::GamePak*>(kept)->backup()->contents(), eeprom));

  console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(), nullptr));
  EXPECT_EQ(ds::GBA_SRAM[0x4000].read(), 0xFF);
}

// A dirty contact: one read of one byte, of the save or the ROM, comes back with a bit wrong;
// the reads before and after it are right. The program reads the ROM up to the byte each pass,
// so that the reads the console answers from plain memory pass over it too.
TEST(Cartridge, AFlakyByteReadsWrongOnItsOwnPassOnly) {
  using In = sim::FlakyByte::In;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<sim::BackupChip>(const std::vector<std::uint8_t>&)> chip;
    std::size_t chipBytes;
    sim::FlakyByte flaky;
    std::uint32_t address;  // where the program reads the byte
  };
  const auto sram = [](const std::vector<std::uint8_t>& image) { return std::make_unique<sim::SramChip>(image); };
  const auto flash = [](const std::vector<std::uint8_t>& image) { return std::make_unique<sim::FlashChip>(image); };
  const Case cases[] = {
      {"SRAM, 2nd read", sram, 32768, {In::Save, 0x1234, 2}, 0x0A001234},
      {"SRAM read in its mirror: the same byte", sram, 32768, {In::Save, 0x1234, 1}, 0x0A009234},
      {"flash, 3rd read", flash, 65536, {In::Save, 0x4321, 3}, 0x0A004321},
      {"ROM's even byte, 1st read", nullptr, 0, {In::Rom, 0x30000, 1}, 0x08030000},
      {"ROM's odd byte, 4th read", nullptr, 0, {In::Rom, 0x20001, 4}, 0x08020001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Console console;
    const auto rom = noise(256 << 10, 3);
    const auto image = noise(c.chipBytes, 4);
    auto pak = std::make_unique<sim::GamePak>(sim::RomImage(rom), c.chip ? c.chip(image) : nullptr);
    pak->setFlaky(c.flaky);
    console.slot().insert(std::move(pak));
    console.slot().exmemcnt = 0x000F;
    const bool inRom = c.flaky.in == In::Rom;
    std::vector<std::uint8_t> reads;
    const sim::RunResult run = console.run([&] {
      for (int pass = 0; pass < 5; ++pass) {
        if (inRom) {
          for (std::uint32_t at = 0x08000000; at < (c.address & ~1u); at += 2) (void)ds::mmio::read16(at);
        }
        reads.push_back(ds::mmio::read8(c.address));
      }
    });
    ASSERT_EQ(run.end, sim::RunEnd::Returned) << run.fault;
    const std::uint8_t right = inRom ? rom[c.flaky.offset] : image[c.flaky.offset];
    for (unsigned pass = 1; pass <= reads.size(); ++pass) {
      EXPECT_EQ(reads[pass - 1], pass == c.flaky.pass ? right ^ 0x01 : right) << "pass " << pass;
    }
  }
}

class LoaderTest : public ::testing::Test {
 protected:
  void put(const char* name, std::size_t bytes) { writeBytes(name, noise(bytes, static_cast<std::uint32_t>(bytes))); }
  ScratchDir dir;
};

TEST_F(LoaderTest, RefusesBadInputNamingTheFileAndTheSizeExpected) {
  writeBytes("big.gba", {});
  std::filesystem::resize_file("big.gba", (32u << 20) + 2);  // sparse: refused before it is read
  put("odd.gba", 1001);
  put("empty.gba", 0);
  put("game.gba", 4096);
  put("short.sav", 1000);
  put("sram.sav", 32768);
  put("flash.sav", 65536);
  struct Case {
    const char* rom;  // nullptr: no ROM
    const char* backup;
    std::vector<std::string> inMessage;
  };
  const Case cases[] = {
      {"big.gba", "none", {"'big.gba'", "33554434 bytes", "33554432"}},
      {"odd.gba", "none", {"'odd.gba'", "1001 bytes", "even"}},
      {"empty.gba", "none", {"'empty.gba'", "0 bytes"}},
      {"missing.gba", "none", {"'missing.gba'", "cannot read"}},
      {"game.gba", "sram:short.sav",
       {"'short.sav'", "1000 bytes", "32768 bytes for 32 KiB SRAM, or the program's 65536-byte dump of one"}},
      {"game.gba", "fram:flash.sav", {"'flash.sav'", "65536 bytes", "halves differ"}},
      {"game.gba", "flash128k:flash.sav", {"'flash.sav'", "65536 bytes", "131072 bytes for 128 KiB flash"}},
      {"game.gba", "flash64k:sram.sav", {"'sram.sav'", "32768 bytes", "65536 bytes for 64 KiB flash"}},
      {"game.gba", "eeprom:short.sav", {"'short.sav'", "512 or 8192 bytes"}},
      {"game.gba", "eeprom512:flash.sav", {"'flash.sav'", "65536 bytes", "512 bytes for 512-byte EEPROM"}},
      {"game.gba", "eeprom8k:short.sav", {"'short.sav'", "1000 bytes", "8192 bytes for 8 KiB EEPROM"}},
      {"game.gba", "none:sram.sav", {"'sram.sav'", "no backup chip"}},
      {"game.gba", "flash:sram.sav",
       {"'flash'", sim::backupKindList()}},
      {"game.gba", "flash128k-macronix:flash.sav", {"'flash.sav'", "131072 bytes for 128 KiB Macronix flash"}},
      {"game.gba", "sram:", {"no file name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rom) + " " + c.backup);
    try {
      sim::loadCartridge(std::filesystem::path(c.rom), sim::parseBackupSpec(c.backup));
      ADD_FAILURE() << "loaded";
    } catch (const sim::CartridgeError& e) {
      for (const std::string& part : c.inMessage) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
}

TEST_F(LoaderTest, LoadsContentsOrStartsErasedAndSavesThemBack) {
  struct Case {
    const char* backup;
    std::size_t bytes;  // the chip's size
    bool fromFile;
  };
  const Case cases[] = {
      {"sram:in.sav", 32768, true},      {"fram", 32768, false},     {"flash64k:in.sav", 65536, true},
      {"flash128k:in.sav", 131072, true}, {"flash128k", 131072, false}, {"eeprom:in.sav", 512, true},
      {"eeprom", 8192, false},           {"flash64k-atmel:in.sav", 65536, true}, {"flash64k-macronix", 65536, false},
      {"flash128k-macronix:in.sav", 131072, true},
      {"eeprom512:in.sav", 512, true},   {"eeprom512", 512, false},
      {"eeprom8k:in.sav", 8192, true},   {"eeprom8k", 8192, false},
  };
  put("game.gba", 4096);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    const auto contents = c.fromFile ? noise(c.bytes, 9) : std::vector<std::uint8_t>(c.bytes, 0xFF);
    writeBytes("in.sav", contents);
    const auto pak = sim::loadCartridge(std::filesystem::path("game.gba"), sim::parseBackupSpec(c.backup));
    EXPECT_EQ(pak->rom().size(), 4096u);
    sim::saveBackup(*pak, "out.sav");
    EXPECT_EQ(readBytes("out.sav"), contents);
  }
  // The program's own dump of a 32 KiB SRAM (the chip twice) is the chip again.
  const std::vector<std::uint8_t> chip = noise(32768, 3);
  std::vector<std::uint8_t> dump = chip;
  dump.insert(dump.end(), chip.begin(), chip.end());
  writeBytes("dump.sav", dump);
  sim::saveBackup(*sim::loadCartridge(std::nullopt, sim::parseBackupSpec("sram:dump.sav")), "out.sav");
  EXPECT_EQ(readBytes("out.sav"), chip);

  const auto bare = sim::loadCartridge(std::nullopt, sim::parseBackupSpec("none"));
  EXPECT_EQ(bare->readRom(0x10), 0x8);
  EXPECT_THROW(sim::saveBackup(*bare, "out.sav"), sim::CartridgeError);
}

TEST(FlakyByteOption, TakesWhereOffsetAndPassAndRefusesAnythingElse) {
  using In = sim::FlakyByte::In;
  struct Case {
    const char* text;
    std::optional<sim::FlakyByte> parsed;  // none: refused
  };
  const Case cases[] = {
      {"save:0x1234:2", sim::FlakyByte{In::Save, 0x1234, 2}},
      {"rom:100", sim::FlakyByte{In::Rom, 100, 1}},  // the first read when no pass is given
      {"rom:0x1FFFFFF:7", sim::FlakyByte{In::Rom, 0x1FFFFFF, 7}},
      {"save:12:0", std::nullopt},       // passes count from 1
      {"sram:1", std::nullopt},          // save or rom
      {"save", std::nullopt},
      {"save:", std::nullopt},
      {"save:0x", std::nullopt},
      {"save:12:x", std::nullopt},
      {"save:-1", std::nullopt},
      {"save:1:2:3", std::nullopt},
      {"rom:0x2000000", std::nullopt},   // past the 32 MiB window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.parsed) {
      EXPECT_THROW(sim::parseFlakyByte(c.text), sim::CartridgeError);
      continue;
    }
    const sim::FlakyByte got = sim::parseFlakyByte(c.text);
    EXPECT_EQ(got.in, c.parsed->in);
    EXPECT_EQ(got.offset, c.parsed->offset);
    EXPECT_EQ(got.pass, c.parsed->pass);
  }
}

}  // namespace
