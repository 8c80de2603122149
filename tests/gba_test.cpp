// The cartridge facts the DS programs and the PC tools share (gba/): the ROM's real size from the
// live bus by samples against the rule over a whole window, the header's checks, and the save
// library's string found the same whether the ROM comes whole or in pieces.
#include <gtest/gtest.h>

#include <cstring>

#include "gba/flash.h"
#include "gba/header.h"
#include "gba/rom_size.h"
#include "gba/save_string.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kMiB = 1u << 20;

// What a bus reads past a ROM's end.
enum class Past { OpenBus, DeSmuME, MelonDS, EmptySlotAt10 };

// A 32 MiB window as the bus shows it: `rom` at its start, then what the bus gives past its end.
Bytes window(const Bytes& rom, Past past, std::uint32_t bytes = gba::kRomWindowBytes) {
  Bytes w(bytes);
  std::copy_n(rom.begin(), std::min<std::size_t>(rom.size(), bytes), w.begin());
  std::uint8_t* const data = w.data();  // not w[at]: a call each, in a test built unoptimised
  for (std::size_t at = rom.size(); at + 1 < bytes; at += 2) {
    std::uint16_t h = 0;
    switch (past) {
      case Past::OpenBus: h = gba::openBusHalfword(at); break;
      case Past::DeSmuME: h = 0xFFFF; break;
      case Past::MelonDS: h = 0x0000; break;
      case Past::EmptySlotAt10: h = gba::openBusHalfword(at, 0xFE08); break;
    }
    data[at] = static_cast<std::uint8_t>(h);
    data[at + 1] = static_cast<std::uint8_t>(h >> 8);
  }
  return w;
}

// The window read halfword by halfword, counting the reads.
class WindowReader : public gba::RomReader {
 public:
  explicit WindowReader(const Bytes& window) : window_(window) {}
  std::uint16_t halfword(std::uint32_t offset) override {
    ++reads;
    EXPECT_LT(offset, window_.size() - 256) << "the last 256 bytes may be an EEPROM's";
    return static_cast<std::uint16_t>(window_[offset] | window_[offset + 1] << 8);
  }
  std::uint64_t reads = 0;

 private:
  const Bytes& window_;
};

Bytes padded(std::size_t data, std::size_t total, std::uint8_t pad) {
  Bytes rom = noise(total, static_cast<std::uint32_t>(data));
  std::fill(rom.begin() + static_cast<long>(data), rom.end(), pad);
  return rom;
}

struct SizeCase {
  const char* name;
  Bytes rom;
  Past past;
  std::uint64_t expected;  // what both forms of the rule give
};

TEST(RomSize, SamplingTheBusAgreesWithTheWholeWindow) {
  const SizeCase cases[] = {
      // The DS: open bus right after the ROM, whatever its size.
      {"4 MiB on a DS", noise(4 * kMiB, 1), Past::OpenBus, 4 * kMiB},
      {"16 MiB on a DS", noise(16 * kMiB, 2), Past::OpenBus, 16 * kMiB},
      {"a size no chip has, on a DS", noise(3 * kMiB + 6, 3), Past::OpenBus, 3 * kMiB + 6},
      {"31 MiB on a DS: open bus only in the last MiB", noise(31 * kMiB, 4), Past::OpenBus, 31 * kMiB},
      {"32 MiB", noise(32 * kMiB, 5), Past::OpenBus, 32 * kMiB},
      {"a small homebrew ROM", noise(8192, 6), Past::OpenBus, 8192},
      // A ROM padded with 0xFF: open bus also reads 0xFFFF at the end of each 128 KiB.
      {"8 MiB padded from 5 MiB, on a DS", padded(5 * kMiB, 8 * kMiB, 0xFF), Past::OpenBus, 8 * kMiB},
      // Emulators fill: the data's end rounded up to a power of two.
      {"8 MiB in DeSmuME", noise(8 * kMiB, 7), Past::DeSmuME, 8 * kMiB},
      {"5 MiB of data in DeSmuME", noise(5 * kMiB, 8), Past::DeSmuME, 8 * kMiB},
      {"8 MiB padded from 5 MiB in DeSmuME", padded(5 * kMiB, 8 * kMiB, 0xFF), Past::DeSmuME, 8 * kMiB},
      {"4 MiB in melonDS", noise(4 * kMiB, 9), Past::MelonDS, 4 * kMiB},
      {"9 MiB of data in melonDS", noise(9 * kMiB, 10), Past::MelonDS, 16 * kMiB},
      // Nothing in the slot.
      {"an empty slot at 6 cycles", Bytes{}, Past::OpenBus, 0},
      {"an empty slot at 10 cycles", Bytes{}, Past::EmptySlotAt10, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes w = window(c.rom, c.past);
    EXPECT_EQ(gba::realRomSize(w, false), c.expected) << "the rule over the whole window";
    WindowReader reader(w);
    EXPECT_EQ(gba::sampledRomSize(reader, false), c.expected) << "the rule by samples";
    EXPECT_LT(reader.reads, 8000u) << "a few thousand reads, not the window";
  }
}

// An EEPROM cartridge's window on a DS: the chip answers in the upper half beside a ROM of
// 16 MiB or less, in the last 256 bytes beside a larger one, bit 0 its own and the rest open bus.
Bytes eepromWindow(const Bytes& rom, unsigned chipBit) {
  Bytes w = window(rom, Past::OpenBus);
  const std::size_t chipFrom = rom.size() <= gba::kEepromHalfStart ? gba::kEepromHalfStart
                                                                   : gba::kRomWindowBytes - gba::kEepromTopBytes;
  std::uint8_t* const data = w.data();
  for (std::size_t at = chipFrom; at < w.size(); at += 2) data[at] = static_cast<std::uint8_t>((data[at] & ~1u) | chipBit);
  return w;
}

TEST(RomSize, AnEepromCartridgesChipIsNoRom) {
  struct Case {
    const char* name;
    std::size_t romBytes;
    unsigned chipBit;          // what the chip drives on bit 0
    std::uint64_t plainRule;   // the rule that knows of no EEPROM
  };
  const Case cases[] = {
      {"1 MiB, the chip ready", 1 * kMiB, 1, 32 * kMiB},
      {"4 MiB, the chip busy", 4 * kMiB, 0, 32 * kMiB},
      {"16 MiB", 16 * kMiB, 1, 32 * kMiB},
      {"24 MiB: the chip in the last 256 bytes only", 24 * kMiB, 1, 24 * kMiB},
      {"32 MiB", 32 * kMiB, 1, 32 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes w = eepromWindow(noise(c.romBytes, 12), c.chipBit);
    EXPECT_EQ(gba::realRomSize(w, true), c.romBytes) << "the rule over the whole window";
    WindowReader reader(w);
    EXPECT_EQ(gba::sampledRomSize(reader, true), c.romBytes) << "the rule by samples";
    EXPECT_LT(reader.reads, 8000u);
    WindowReader plain(w);
    EXPECT_EQ(gba::sampledRomSize(plain, false), c.plainRule);
  }
  EXPECT_EQ(gba::readableRomBytes(32 * kMiB, true), 32 * kMiB - 256);
  EXPECT_EQ(gba::readableRomBytes(32 * kMiB, false), 32 * kMiB);
  EXPECT_EQ(gba::readableRomBytes(16 * kMiB, true), 16 * kMiB);
}

TEST(Header, TheFixedByteAndTheComplementAreChecked) {
  Bytes rom = noise(gba::kHeaderBytes, 11);
  std::memcpy(&rom[gba::kTitleAt], "TITLE\0\0\0\0\0\0\0", 12);
  std::memcpy(&rom[gba::kGameCodeAt], "AXVE", 4);
  std::memcpy(&rom[gba::kMakerAt], "01", 2);
  rom[gba::kFixedAt] = gba::kFixedValue;
  rom[gba::kVersionAt] = 2;
  rom[gba::kComplementAt] = gba::complementOf(rom.data());
  const gba::Header good = gba::parseHeader(rom.data(), rom.size());
  EXPECT_TRUE(good.ok());
  EXPECT_STREQ(good.title, "TITLE");
  EXPECT_STREQ(good.gameCode, "AXVE");
  EXPECT_STREQ(good.maker, "01");
  EXPECT_EQ(good.version, 2);
  EXPECT_TRUE(gba::isPlainGameCode(good.gameCode));

  struct Broken {
    const char* name;
    std::size_t at;
  };
  for (const Broken& b : {Broken{"the fixed byte", gba::kFixedAt}, Broken{"a title byte", gba::kTitleAt + 3},
                          Broken{"the complement", gba::kComplementAt}}) {
    SCOPED_TRACE(b.name);
    Bytes bad = rom;
    bad[b.at] ^= 0x01;
    EXPECT_FALSE(gba::parseHeader(bad.data(), bad.size()).ok());
  }
  EXPECT_FALSE(gba::parseHeader(rom.data(), gba::kHeaderBytes - 1).ok()) << "too short";
  EXPECT_FALSE(gba::isPlainGameCode("A?VE"));
  EXPECT_FALSE(gba::isPlainGameCode("AXV"));
}

TEST(SaveString, FoundTheSameInPiecesAsWhole) {
  struct Case {
    const char* string;
    gba::DeclaredSave kind;
  };
  const Case cases[] = {
      {"SRAM_V113", gba::DeclaredSave::Sram},        {"SRAM_F_V102", gba::DeclaredSave::Sram},
      {"FLASH_V126", gba::DeclaredSave::Flash64K},   {"FLASH512_V131", gba::DeclaredSave::Flash64K},
      {"FLASH1M_V103", gba::DeclaredSave::Flash128K}, {"EEPROM_V124", gba::DeclaredSave::Eeprom},
  };
  constexpr std::size_t kRom = 64 * 1024, kPiece = 1024, kReach = gba::kSaveStringReach;
  for (const Case& c : cases) {
    // At every alignment to a piece's end, including straddling two pieces.
    for (std::size_t at : {std::size_t{4}, kPiece - 12, kPiece - 4, kPiece, 7 * kPiece - 8, kRom - 16}) {
      SCOPED_TRACE(testing::Message() << c.string << " at " << at);
      Bytes rom(kRom, 0x20);
      std::memcpy(&rom[at], c.string, std::strlen(c.string));
      const gba::SaveString whole = gba::findSaveString(rom.data(), rom.size(), rom.size());
      EXPECT_EQ(whole.kind, c.kind);
      EXPECT_STREQ(whole.text, c.string);
      EXPECT_EQ(whole.at, at);
      // In pieces, each with the reach of the one before in front of it.
      gba::SaveString inPieces;
      Bytes buffer(kReach + kPiece);
      for (std::size_t start = 0; start < kRom && inPieces.kind == gba::DeclaredSave::None; start += kPiece) {
        std::memcpy(&buffer[kReach], &rom[start], kPiece);
        const bool last = start + kPiece == kRom;
        const std::size_t from = start == 0 ? kReach : 0;
        const std::size_t size = buffer.size();
        inPieces = gba::findSaveString(&buffer[from], size - from, (last ? size : size - kReach) - from);
        if (inPieces.kind != gba::DeclaredSave::None) inPieces.at += start + from - kReach;
        std::memmove(buffer.data(), &buffer[kPiece], kReach);
      }
      EXPECT_EQ(inPieces.kind, c.kind);
      EXPECT_STREQ(inPieces.text, c.string);
      EXPECT_EQ(inPieces.at, at);
    }
  }
  // Off the 4-byte grid the library never puts it: not found.
  Bytes rom(4096, 0x20);
  std::memcpy(&rom[6], "FLASH_V126", 10);
  EXPECT_EQ(gba::findSaveString(rom.data(), rom.size(), rom.size()).kind, gba::DeclaredSave::None);
}

TEST(Flash, TheChipsByTheirIds) {
  EXPECT_STREQ(gba::flash::findChip(gba::flash::kSanyo128K)->maker, "Sanyo");
  EXPECT_EQ(gba::flash::findChip(gba::flash::kSanyo128K)->bytes(), 128u * 1024);
  EXPECT_TRUE(gba::flash::findChip(gba::flash::kAtmel64K)->pageWrite);
  EXPECT_TRUE(gba::flash::findChip(gba::flash::kMacronix64K)->terminateAfterTimeOut);
  EXPECT_EQ(gba::flash::findChip({0x12, 0x34}), nullptr);
}

}  // namespace
