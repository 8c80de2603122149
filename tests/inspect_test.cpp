// slotcopy-inspect against the dumps the program itself writes on the simulated console (every
// cartridge kind, every menu pick), against hand-made dumps at the edges of its rules, and as a
// process for its exit statuses and what it leaves on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

#include "beside_test.h"
#include "dump_facts.h"
#include "inspect.h"
#include "scratch_dir.h"
#include "session.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t KiB = 1024, MiB = 1024 * 1024;
constexpr std::size_t kWindow = 32 * MiB;

// ---- Cartridges and dumps ----

// A ROM image with a valid header and, if given, a save-library string at a 4-byte-aligned
// offset past the header.
std::vector<std::uint8_t> gbaRom(std::size_t bytes, const std::string& library, const std::string& gameCode = "ASCE",
                                 std::uint32_t seed = 1) {
  std::vector<std::uint8_t> rom = noise(bytes, seed);
  const std::string title = "SLOTCOPYTEST";
  std::copy(title.begin(), title.end(), rom.begin() + 0xA0);
  std::copy(gameCode.begin(), gameCode.end(), rom.begin() + 0xAC);
  rom[0xB0] = '0';
  rom[0xB1] = '1';
  rom[0xB2] = 0x96;
  std::fill(rom.begin() + 0xB3, rom.begin() + 0xBC, 0);
  rom[0xBC] = 2;
  std::uint8_t sum = 0;
  for (std::size_t i = 0xA0; i < 0xBD; ++i) sum = static_cast<std::uint8_t>(sum + rom[i]);
  rom[0xBD] = static_cast<std::uint8_t>(-sum - 0x19);
  if (!library.empty()) std::copy(library.begin(), library.end(), rom.begin() + 0x1F00);
  return rom;
}

// The DS's open bus past the ROM's end: each halfword reads (offset / 2) & 0xFFFF.
void fillWithOpenBus(std::vector<std::uint8_t>& dump, std::size_t from) {
  std::uint8_t* const data = dump.data();  // not dump[offset]: a call each, in a test built unoptimised
  const std::size_t size = dump.size();
  for (std::size_t offset = from; offset < size; ++offset) {
    const auto halfword = static_cast<std::uint16_t>(offset / 2);
    data[offset] = static_cast<std::uint8_t>(offset & 1 ? halfword >> 8 : halfword);
  }
}

// Runs the program on a fresh simulated console with this cartridge, plays the keys and returns
// the file it wrote. The one place that knows where the console's storage keeps it.
std::vector<std::uint8_t> dumpOnConsole(const std::optional<fs::path>& rom, const std::string& backup,
                                        const std::string& keys) {
  const fs::path card = fs::absolute("console-card");
  fs::remove_all(card);
  fs::create_directory(card);
  runner::Options options;
  options.rom = rom;
  options.noCart = !rom && backup == "none";
  if (!options.noCart) options.backup = backup;
  options.storage = card;
  options.keys = keys;
  runner::Session session(options);
  const sim::RunResult result = session.run();
  EXPECT_EQ(runner::exitStatusOf(result), runner::kHalted);
  session.writeOutputs();  // the card's new files copied back into the directory
  std::vector<std::uint8_t> saved = readBytes(card / "save.sav");
  fs::remove_all(card);
  return saved;
}

// ---- Running the inspection ----

struct Outcome {
  inspect::ExitStatus status;
  std::string out, err;
  json report;  // parsed when --json was asked and the output is JSON

  std::vector<std::string> codes() const {
    std::vector<std::string> list;
    for (const json& p : report.at("problems")) list.push_back(p.at("code"));
    return list;
  }
};

Outcome inspectInProcess(inspect::Request request) {
  std::ostringstream out, err;
  Outcome o{inspect::run(request, out, err), out.str(), err.str(), {}};
  if (request.json && o.status != inspect::kBadInput) o.report = json::parse(o.out);
  return o;
}

Outcome inspectJson(std::optional<fs::path> rom, std::optional<fs::path> save) {
  inspect::Request request;
  request.rom = std::move(rom);
  request.save = std::move(save);
  request.json = true;
  return inspectInProcess(request);
}

using Codes = std::vector<std::string>;

// ---- The program's own dumps ----

struct Pick {
  const char* name;
  const char* keys;
};
constexpr Pick kSram{"32Kbyte SRAM/FRAM", "a"}, kFlash64{"64Kbyte Flash", "down a"},
    kFlash128{"128Kbyte Flash", "down down a"};

struct ConsoleDumpExpect {
  Codes codes;                           // with the ROM dump beside the save
  std::optional<std::uint64_t> emulator;  // emulator_size, with the ROM
  Codes codesAlone;                      // the save on its own evidence
  std::uint64_t emulatorAlone;
};
struct ConsoleDumpCase {
  const char* kind;
  std::size_t chipBytes;  // 0: no chip
  const char* library;
  const char* saveType;
  std::size_t romBytes;
  ConsoleDumpExpect sram, flash64, flash128;
};
constexpr std::uint64_t k32 = 32 * KiB, k64 = 64 * KiB, k128 = 128 * KiB;
const ConsoleDumpCase kConsoleDumpCases[] = {
    // A 32 KiB chip shows twice in the 64 KiB window; a 128 KiB pick is the wrong kind, and
    // without the ROM to say so, its banks are equal.
    {"sram", 32 * KiB, "SRAM_V113", "sram", 256 * KiB,
     {{}, k32, {}, k32}, {{}, k32, {}, k32}, {{"wrong-kind"}, k32, {"banks-equal"}, k128}},
    {"fram", 32 * KiB, "SRAM_F_V100", "sram", 512 * KiB,
     {{}, k32, {}, k32}, {{}, k32, {}, k32}, {{"wrong-kind"}, k32, {"banks-equal"}, k128}},
    // A 64 KiB chip ignores the bank switch: a 128 KiB pick shows the same bank twice.
    {"flash64k", 64 * KiB, "FLASH512_V131", "flash64k", 4 * MiB,
     {{}, k64, {}, k64}, {{}, k64, {}, k64}, {{"banks-equal"}, k64, {"banks-equal"}, k128}},
    // A 128 KiB chip read with a 64 KiB pick loses its second bank.
    {"flash128k", 128 * KiB, "FLASH1M_V103", "flash128k", 16 * MiB,
     {{"save-too-small"}, k128, {}, k64}, {{"save-too-small"}, k128, {}, k64}, {{}, k128, {}, k128}},
    // The SRAM window of an EEPROM cartridge is not driven: every pick dumps 0xFF. With the ROM
    // the EEPROM advice is all there is to say; blank-save's "dump it again" would contradict it.
    {"eeprom", 8 * KiB, "EEPROM_V124", "eeprom", 8 * MiB,
     {{"eeprom"}, std::nullopt, {"blank-save"}, k64},
     {{"eeprom"}, std::nullopt, {"blank-save"}, k64},
     {{"eeprom"}, std::nullopt, {"blank-save"}, k128}},
    // No save at all, and a ROM filling the whole window.
    {"none", 0, "", "unknown", 32 * MiB,
     {{"blank-save"}, k64, {"blank-save"}, k64}, {{"blank-save"}, k64, {"blank-save"}, k64},
     {{"blank-save"}, k128, {"blank-save"}, k128}},
};

// One cartridge kind a case: each takes a 32 MiB dump, and the tests can run side by side.
class InspectConsoleDumpsOfEachKind : public ::testing::TestWithParam<ConsoleDumpCase> {};

TEST_P(InspectConsoleDumpsOfEachKind, TheRomAndEachPick) {
  const ConsoleDumpCase& c = GetParam();
  ScratchDir dir;
  const std::vector<std::uint8_t> rom = gbaRom(c.romBytes, c.library, "BSCE", static_cast<std::uint32_t>(c.romBytes));
  writeBytes("game.gba", rom);
  const std::vector<std::uint8_t> chip = noise(c.chipBytes, 9);
  std::string backup = c.kind;
  if (c.chipBytes) {
    writeBytes("chip.bin", chip);
    backup += ":" + (dir.path() / "chip.bin").string();
  }

  writeBytes("rom-dump.bin", dumpOnConsole(dir.path() / "game.gba", backup, "down down down a"));
  inspect::Request romRequest;
  romRequest.rom = dir.path() / "rom-dump.bin";
  romRequest.json = true;
  romRequest.out = dir.path() / "emulator";
  const Outcome romOnly = inspectInProcess(romRequest);
  ASSERT_NE(romOnly.status, inspect::kBadInput) << romOnly.err;
  const json& facts = romOnly.report.at("rom");
  EXPECT_EQ(facts.at("size"), kWindow);
  EXPECT_EQ(facts.at("rom_size"), c.romBytes);
  EXPECT_EQ(facts.at("save_type"), c.saveType);
  EXPECT_EQ(facts.at("save_string"), *c.library ? json(c.library) : json(nullptr));
  EXPECT_EQ(facts.at("title"), "SLOTCOPYTEST");
  EXPECT_EQ(facts.at("game_code"), "BSCE");
  EXPECT_EQ(facts.at("maker"), "01");
  EXPECT_EQ(facts.at("version"), 2);
  EXPECT_EQ(facts.at("header_ok"), true);
  EXPECT_EQ(romOnly.codes(), std::string(c.kind) == "eeprom" ? Codes{"eeprom"} : Codes{});
  EXPECT_TRUE(readBytes("emulator/BSCE.gba") == rom) << "the ROM cut from the window is the cartridge's ROM";

  for (const auto& [pick, expect] : {std::pair{kSram, c.sram}, {kFlash64, c.flash64}, {kFlash128, c.flash128}}) {
    SCOPED_TRACE(pick.name);
    const std::vector<std::uint8_t> saved = dumpOnConsole(dir.path() / "game.gba", backup, pick.keys);
    writeBytes("save.sav", saved);

    const Outcome both = inspectJson(dir.path() / "rom-dump.bin", dir.path() / "save.sav");
    ASSERT_NE(both.status, inspect::kBadInput) << both.err;
    EXPECT_EQ(both.codes(), expect.codes);
    EXPECT_EQ(both.status, expect.codes.empty() ? inspect::kNoProblems : inspect::kProblems);
    EXPECT_EQ(both.report.at("save").at("size"), saved.size());
    EXPECT_EQ(both.report.at("save").at("emulator_size"), expect.emulator ? json(*expect.emulator) : json(nullptr));

    const Outcome alone = inspectJson(std::nullopt, dir.path() / "save.sav");
    EXPECT_EQ(alone.codes(), expect.codesAlone);
    EXPECT_EQ(alone.report.at("save").at("emulator_size"), expect.emulatorAlone);
    EXPECT_FALSE(alone.report.contains("rom"));

    // The file an emulator gets holds the chip's bytes where the dump read them unchanged.
    if (expect.codes.empty() && c.chipBytes && std::strcmp(pick.keys, kSram.keys) == 0) {
      inspect::Request out;
      out.rom = dir.path() / "rom-dump.bin";
      out.save = dir.path() / "save.sav";
      out.out = dir.path() / "emulator";
      out.replace = true;
      ASSERT_EQ(inspectInProcess(out).status, inspect::kNoProblems);
      EXPECT_TRUE(readBytes("emulator/BSCE.sav") == chip);
    }
  }
}

// A failing row is named in GoogleTest's report by its kind, not by its bytes.
void PrintTo(const ConsoleDumpCase& c, std::ostream* out) { *out << c.kind; }

INSTANTIATE_TEST_SUITE_P(EachCartridgeKind, InspectConsoleDumpsOfEachKind, ::testing::ValuesIn(kConsoleDumpCases),
                         [](const ::testing::TestParamInfo<ConsoleDumpCase>& info) { return std::string(info.param.kind); });

TEST(InspectConsoleDumps, AnEmptySlotDumpedAsRom) {
  ScratchDir dir;
  // The program reads the slot at its slowest setting, where an empty slot reads 0xFFFF.
  writeBytes("save.sav", dumpOnConsole(std::nullopt, "none", "down down down a"));
  inspect::Request request;
  request.rom = dir.path() / "save.sav";
  request.json = true;
  request.out = dir.path() / "emulator";
  const Outcome o = inspectInProcess(request);
  ASSERT_EQ(o.status, inspect::kProblems) << o.err;
  EXPECT_EQ(o.report.at("rom").at("rom_size"), 0);
  EXPECT_EQ(o.codes(), Codes{"no-cartridge"}) << "the open header is part of the same cause";
  EXPECT_FALSE(fs::exists("emulator")) << "no .gba is made of an empty slot";
}

// ---- ROM windows made by hand ----

class InspectRomWindow : public ::testing::Test {
 protected:
  // Built once: 32 MiB each, reused by every case.
  static void SetUpTestSuite() {
    rom_ = new std::vector<std::uint8_t>(gbaRom(kWindow, "FLASH_V126"));
    openBus_ = new std::vector<std::uint8_t>(kWindow);
    fillWithOpenBus(*openBus_, 0);
  }
  static void TearDownTestSuite() {
    delete rom_;
    delete openBus_;
  }
  // The first `romBytes` of the ROM, then what the reader returned past it.
  static std::vector<std::uint8_t> dump(std::size_t romBytes, int fill, std::size_t window = kWindow) {
    std::vector<std::uint8_t> d(window);
    std::copy_n(rom_->begin(), std::min(romBytes, window), d.begin());
    if (romBytes < window) {
      if (fill == kPaddedThenOpenBus) std::fill(d.begin() + static_cast<std::ptrdiff_t>(romBytes - 64 * KiB), d.begin() + static_cast<std::ptrdiff_t>(romBytes), 0xFF);
      if (fill < 0) std::copy(openBus_->begin() + static_cast<std::ptrdiff_t>(romBytes), openBus_->begin() + static_cast<std::ptrdiff_t>(window), d.begin() + static_cast<std::ptrdiff_t>(romBytes));
      else std::fill(d.begin() + static_cast<std::ptrdiff_t>(romBytes), d.end(), static_cast<std::uint8_t>(fill));
    }
    return d;
  }
  static constexpr int kOpenBus = -1;
  static constexpr int kPaddedThenOpenBus = -2;  // the ROM's last 64 KiB are 0xFF
  static std::vector<std::uint8_t>* rom_;
  static std::vector<std::uint8_t>* openBus_;
};
std::vector<std::uint8_t>* InspectRomWindow::rom_ = nullptr;
std::vector<std::uint8_t>* InspectRomWindow::openBus_ = nullptr;

TEST_F(InspectRomWindow, RealRomSizeFromEachKindOfFill) {
  struct Case {
    const char* name;
    std::size_t romBytes;
    int fill;
    std::size_t window;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"256 KiB, open bus", 256 * KiB, kOpenBus, kWindow, 256 * KiB},
      {"512 KiB, open bus", 512 * KiB, kOpenBus, kWindow, 512 * KiB},
      {"1 MiB, open bus", 1 * MiB, kOpenBus, kWindow, 1 * MiB},
      {"2 MiB, open bus", 2 * MiB, kOpenBus, kWindow, 2 * MiB},
      {"4 MiB, open bus", 4 * MiB, kOpenBus, kWindow, 4 * MiB},
      {"8 MiB, open bus", 8 * MiB, kOpenBus, kWindow, 8 * MiB},
      {"16 MiB, open bus", 16 * MiB, kOpenBus, kWindow, 16 * MiB},
      {"32 MiB, nothing past it", 32 * MiB, kOpenBus, kWindow, 32 * MiB},
      // Open bus is taken exactly where it starts, whatever the size.
      {"3 MiB + 6 bytes, open bus", 3 * MiB + 6, kOpenBus, kWindow, 3 * MiB + 6},
      // A ROM padded with 0xFF ends in 0xFFFF, which is also what open bus reads just before
      // each 128 KiB boundary.
      {"4 MiB ending in 0xFF padding, open bus", 4 * MiB, kPaddedThenOpenBus, kWindow, 4 * MiB},
      // A run of 4 KiB is enough; a shorter one may be the ROM's own data.
      {"open bus for the last 4 KiB", kWindow - 4 * KiB, kOpenBus, kWindow, kWindow - 4 * KiB},
      {"open bus for the last 4 KiB - 2", kWindow - 4 * KiB + 2, kOpenBus, kWindow, kWindow},
      // Other readers fill with 0xFFFF or 0x0000: the data before it rounds up to a power of two.
      {"4 MiB, 0xFF fill", 4 * MiB, 0xFF, kWindow, 4 * MiB},
      {"4 MiB, 0x00 fill", 4 * MiB, 0x00, kWindow, 4 * MiB},
      {"3 MiB of data in a 4 MiB ROM, 0xFF fill", 3 * MiB, 0xFF, kWindow, 4 * MiB},
      {"1 MiB + 2 bytes of data, 0x00 fill", 1 * MiB + 2, 0x00, kWindow, 2 * MiB},
      // A trimmed image: nothing to round up past its end.
      {"trimmed, 3 MiB of data then 0xFF to 3.5 MiB", 3 * MiB, 0xFF, 3 * MiB + 512 * KiB, 3 * MiB + 512 * KiB},
      {"odd size, no fill", 1000001, kOpenBus, 1000001, 1000001},
      {"odd size, open bus from 1 MiB", 1 * MiB, kOpenBus, 2 * MiB + 1, 1 * MiB},
      {"odd size, 0xFF fill from 1 MiB", 1 * MiB, 0xFF, 2 * MiB + 1, 1 * MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> d = dump(c.romBytes, c.fill, c.window);
    const inspect::RomFacts facts = inspect::judgeRom(d);
    EXPECT_EQ(facts.size, c.window);
    EXPECT_EQ(facts.romSize, c.expected);
    EXPECT_FALSE(facts.emptySlot);
    EXPECT_TRUE(facts.header.ok);
    EXPECT_EQ(facts.save.type, inspect::SaveType::Flash64K);
  }
}

TEST_F(InspectRomWindow, EmptySlotsInEveryWayTheBusReads) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> dump;
  };
  std::vector<std::uint8_t> tenCycles(kWindow);
  for (std::size_t i = 0; i < tenCycles.size(); i += 2) {
    const auto halfword = static_cast<std::uint16_t>((i / 2) | 0xFE08);
    tenCycles[i] = static_cast<std::uint8_t>(halfword);
    tenCycles[i + 1] = static_cast<std::uint8_t>(halfword >> 8);
  }
  const Case cases[] = {
      {"open bus from offset 0", *openBus_},
      {"0xFFFF at the slowest setting", std::vector<std::uint8_t>(kWindow, 0xFF)},
      {"0x0000 when the other processor owns the slot", std::vector<std::uint8_t>(kWindow, 0x00)},
      {"0xFE08 ORed in at 10 cycles", tenCycles},
      {"a short file of open bus", std::vector<std::uint8_t>(openBus_->begin(), openBus_->begin() + 300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const inspect::RomFacts facts = inspect::judgeRom(c.dump);
    EXPECT_EQ(facts.romSize, 0u);
    EXPECT_TRUE(facts.emptySlot);
    EXPECT_EQ(facts.save.type, inspect::SaveType::Unknown);
  }
}

TEST(InspectRom, LibraryStringsAt4ByteAlignedOffsets) {
  struct Case {
    const char* text;
    std::size_t offset;
    inspect::SaveType type;
    std::optional<std::string> found;
  };
  using T = inspect::SaveType;
  const Case cases[] = {
      {"SRAM_V113", 0x4000, T::Sram, "SRAM_V113"},
      {"SRAM_F_V102", 0x4000, T::Sram, "SRAM_F_V102"},
      {"FLASH_V126", 0x4000, T::Flash64K, "FLASH_V126"},
      {"FLASH512_V131", 0x4000, T::Flash64K, "FLASH512_V131"},
      {"FLASH1M_V102", 0x4000, T::Flash128K, "FLASH1M_V102"},
      {"EEPROM_V124", 0x4000, T::Eeprom, "EEPROM_V124"},
      {"EEPROM_V", 0x4000, T::Eeprom, "EEPROM_V"},             // no version digits
      {"FLASH1M_V10312", 0x4000, T::Flash128K, "FLASH1M_V103"},  // three digits at most
      {"FLASH1M_V103", 0x4002, T::Unknown, std::nullopt},       // not aligned: some other text
      {"FLASH1M_V103", 0x4001, T::Unknown, std::nullopt},
      {"FLASH1M_V103", 0x10000 - 12, T::Flash128K, "FLASH1M_V103"},  // the last place it fits
      {"FLASH", 0x4000, T::Unknown, std::nullopt},
      {"SRAM_X", 0x4000, T::Unknown, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.offset));
    std::vector<std::uint8_t> rom = gbaRom(64 * KiB, "");
    std::copy_n(c.text, std::strlen(c.text), rom.begin() + static_cast<std::ptrdiff_t>(c.offset));
    const inspect::SaveDeclaration d = inspect::findSaveDeclaration(rom);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.string, c.found);
  }
}

TEST(InspectRom, HeaderChecksAndText) {
  const std::vector<std::uint8_t> good = gbaRom(256 * KiB, "SRAM_V113");
  struct Case {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    bool ok;
  };
  const Case cases[] = {
      {"as made", 0, good[0], true},
      {"fixed byte 0x96 missing", 0xB2, 0x00, false},
      {"complement off by one", 0xBD, static_cast<std::uint8_t>(good[0xBD] + 1), false},
      {"a title byte changed", 0xA3, 'X', false},
      {"outside the checked bytes", 0xBE, 0x55, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> rom = good;
    rom[c.offset] = c.value;
    EXPECT_EQ(inspect::readHeader(rom).ok, c.ok);
  }

  std::vector<std::uint8_t> rom = good;
  const char title[12] = {'M', 'Y', ' ', 'G', 'A', 'M', 'E', ' ', ' ', '\0', '\0', '\0'};
  std::copy_n(title, 12, rom.begin() + 0xA0);
  rom[0xAF] = 0x01;  // not printable
  const inspect::RomHeader h = inspect::readHeader(rom);
  EXPECT_EQ(h.title, "MY GAME") << "trailing spaces and NULs go, inner spaces stay";
  EXPECT_EQ(h.gameCode, "ASC?");
  EXPECT_EQ(h.maker, "01");
  EXPECT_EQ(h.version, 2u);

  const std::vector<std::uint8_t> tiny(good.begin(), good.begin() + 0xB0);
  EXPECT_FALSE(inspect::readHeader(tiny).ok) << "a file too short for the header";
  EXPECT_EQ(inspect::readHeader(tiny).gameCode, "ASCE");
}

// ---- Saves and ROMs together, made by hand ----

TEST(InspectFiles, ProblemsFromTheRomAndTheSave) {
  struct Case {
    const char* name;
    const char* library;  // nullptr: no ROM given
    bool badHeader;
    std::vector<std::uint8_t> save;  // empty: no save given
    Codes codes;
    std::optional<std::uint64_t> emulator;
  };
  const std::vector<std::uint8_t> bank = noise(64 * KiB, 4);
  std::vector<std::uint8_t> equalBanks = bank;
  equalBanks.insert(equalBanks.end(), bank.begin(), bank.end());
  const std::vector<std::uint8_t> halfBank(bank.begin(), bank.begin() + 32 * KiB);
  std::vector<std::uint8_t> equalHalves = halfBank;
  equalHalves.insert(equalHalves.end(), halfBank.begin(), halfBank.end());
  const std::vector<std::uint8_t> blank64(64 * KiB, 0xFF), blank128zero(128 * KiB, 0x00);
  std::vector<std::uint8_t> almostBlank(64 * KiB, 0xFF);
  almostBlank[40000] = 0xFE;
  const Case cases[] = {
      {"clean flash64k", "FLASH_V126", false, bank, {}, 64 * KiB},
      {"bad header, clean save", "FLASH_V126", true, bank, {"bad-header"}, 64 * KiB},
      {"bad header alone", "FLASH_V126", true, {}, {"bad-header"}, std::nullopt},
      // Blank saves: evidence of nothing, whatever they are dumped as.
      {"blank 64 KiB for 128 KiB flash", "FLASH1M_V103", false, std::vector<std::uint8_t>(64 * KiB, 0x00),
       {"blank-save"}, 128 * KiB},
      {"blank 128 KiB for SRAM", "SRAM_V113", false, blank128zero, {"blank-save"}, 32 * KiB},
      {"blank 128 KiB, no ROM", nullptr, false, blank128zero, {"blank-save"}, 128 * KiB},
      {"blank 64 KiB, no ROM: equal halves say nothing", nullptr, false, blank64, {"blank-save"}, 64 * KiB},
      {"one byte from blank", nullptr, false, almostBlank, {}, 64 * KiB},
      {"blank with a bad header", "FLASH_V126", true, blank64, {"bad-header", "blank-save"}, 64 * KiB},
      // Wrong picks.
      {"equal halves of a 64 KiB flash", "FLASH512_V131", false, equalHalves, {"wrong-kind"}, 64 * KiB},
      {"equal halves, 128 KiB flash", "FLASH1M_V103", false, equalHalves, {"save-too-small", "wrong-kind"}, 128 * KiB},
      {"128 KiB of an SRAM game", "SRAM_V113", false, equalBanks, {"wrong-kind"}, 32 * KiB},
      {"equal banks, 128 KiB flash", "FLASH1M_V103", false, equalBanks, {"banks-equal"}, 128 * KiB},
      {"equal banks, no save string", "", false, equalBanks, {"banks-equal"}, 128 * KiB},
      // Saves of the sizes emulators use, taken as they are.
      {"512 bytes, no ROM", nullptr, false, noise(512, 1), {}, 512},
      {"8 KiB of an EEPROM game", "EEPROM_V124", false, noise(8 * KiB, 1), {"eeprom"}, 8 * KiB},
      {"64 KiB dump of an EEPROM game", "EEPROM_V124", false, bank, {"eeprom"}, std::nullopt},
      {"blank dump of an EEPROM game: no blank-save", "EEPROM_V124", false, blank64, {"eeprom"}, std::nullopt},
      {"32 KiB, no ROM", nullptr, false, halfBank, {}, 32 * KiB},
      {"32 KiB for 128 KiB flash", "FLASH1M_V103", false, halfBank, {"save-too-small"}, 128 * KiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::optional<fs::path> rom, save;
    if (c.library) {
      std::vector<std::uint8_t> image = gbaRom(512 * KiB, c.library);
      if (c.badHeader) image[0xBD] ^= 0x40;
      writeBytes("game.gba", image);
      rom = dir.path() / "game.gba";
    }
    if (!c.save.empty()) {
      writeBytes("game.sav", c.save);
      save = dir.path() / "game.sav";
    }
    const Outcome o = inspectJson(rom, save);
    ASSERT_NE(o.status, inspect::kBadInput) << o.err;
    EXPECT_EQ(o.codes(), c.codes);
    EXPECT_EQ(o.status, c.codes.empty() ? inspect::kNoProblems : inspect::kProblems);
    for (const json& p : o.report.at("problems")) EXPECT_FALSE(p.at("message").get<std::string>().empty());
    if (save) {
      EXPECT_EQ(o.report.at("save").at("file"), save->string()) << "the report names its input";
      EXPECT_EQ(o.report.at("save").at("blank"), c.save == blank64 || c.save == blank128zero ||
                                                      c.save == std::vector<std::uint8_t>(64 * KiB, 0x00));
      EXPECT_EQ(o.report.at("save").at("emulator_size"), c.emulator ? json(*c.emulator) : json(nullptr));
    } else {
      EXPECT_FALSE(o.report.contains("save"));
    }
    if (rom) {
      EXPECT_EQ(o.report.at("rom").at("file"), rom->string());
      EXPECT_EQ(o.report.at("rom").at("header_ok"), !c.badHeader);
    }
  }
}

TEST(InspectFiles, PlainReportLinesUpAndSaysWhatToDo) {
  ScratchDir dir;
  writeBytes("game.gba", gbaRom(512 * KiB, "SRAM_V113"));
  writeBytes("game.sav", noise(128 * KiB, 2));
  inspect::Request request;
  request.rom = dir.path() / "game.gba";
  request.save = dir.path() / "game.sav";
  const Outcome o = inspectInProcess(request);
  ASSERT_EQ(o.status, inspect::kProblems) << o.err;

  std::istringstream lines(o.out);
  std::string line;
  std::set<std::size_t> valueColumns;
  std::vector<std::string> problems;
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) != 0 && line.rfind("  ", 0) == 0 && line.find(": ") == std::string::npos) {
      valueColumns.insert(line.find_first_not_of(' ', line.find("  ", 2)));
    }
    if (line.find("wrong-kind: ") != std::string::npos) problems.push_back(line);
  }
  EXPECT_EQ(valueColumns.size(), 1u) << "every value starts in the same column:\n" << o.out;
  ASSERT_EQ(problems.size(), 1u) << o.out;
  // The wrong pick still holds the whole SRAM: the report says the .sav is the game's save.
  EXPECT_NE(problems[0].find("the .sav made from them is the game's save"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("next time pick \"32Kbyte SRAM/FRAM\""), std::string::npos) << problems[0];
  EXPECT_EQ(o.out.substr(o.out.rfind('\n', o.out.size() - 2) + 1),
            "Next: give --out and a folder name to write the files an emulator takes.\n");
  EXPECT_NE(o.out.find("SLOTCOPYTEST"), std::string::npos);
  EXPECT_NE(o.out.find("524288 bytes (512 KiB)"), std::string::npos);
}

TEST(InspectFiles, PlainReportSaysProblemsBeforeTheFilesWritten) {
  // A 64 KiB save of a 128 KiB flash game, written anyway: the problem must be read first.
  ScratchDir dir;
  writeBytes("game.gba", gbaRom(512 * KiB, "FLASH1M_V103", "ATGE"));
  writeBytes("game.sav", noise(64 * KiB, 2));
  inspect::Request request;
  request.rom = dir.path() / "game.gba";
  request.save = dir.path() / "game.sav";
  request.out = dir.path() / "emulator";
  request.writeSuspectSave = true;
  const Outcome o = inspectInProcess(request);
  ASSERT_EQ(o.status, inspect::kProblems) << o.err;
  const std::size_t problems = o.out.find("save-too-small: ");
  const std::size_t wrote = o.out.find("Wrote ");
  ASSERT_NE(problems, std::string::npos) << o.out;
  ASSERT_NE(wrote, std::string::npos) << o.out;
  EXPECT_LT(problems, wrote) << o.out;
}

// ---- --out ----

class InspectOut : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = gbaRom(1 * MiB, "FLASH1M_V103", "OUTE");
    std::vector<std::uint8_t> window(4 * MiB);
    std::copy(rom_.begin(), rom_.end(), window.begin());
    fillWithOpenBus(window, rom_.size());
    writeBytes("rom.bin", window);
    save_ = noise(128 * KiB, 5);
    writeBytes("save.sav", save_);
  }
  // `allow`: --replace and --write-suspect-save both.
  Outcome write(bool allow, std::optional<fs::path> rom = fs::path("rom.bin"),
                std::optional<fs::path> save = fs::path("save.sav"), fs::path out = "emulator") {
    inspect::Request request;
    request.rom = rom ? std::optional(dir_.path() / *rom) : std::nullopt;
    request.save = save ? std::optional(dir_.path() / *save) : std::nullopt;
    request.out = dir_.path() / out;
    request.replace = allow;
    request.writeSuspectSave = allow;
    request.json = true;
    return inspectInProcess(request);
  }
  static std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  ScratchDir dir_;
  std::vector<std::uint8_t> rom_, save_;
};

TEST_F(InspectOut, WritesTheCutFilesNamedByGameCode) {
  const Outcome o = write(false);
  ASSERT_EQ(o.status, inspect::kNoProblems) << o.err;
  EXPECT_EQ(filesIn("emulator"), (std::set<std::string>{"OUTE.gba", "OUTE.sav"})) << "no temporary file stays";
  EXPECT_TRUE(readBytes("emulator/OUTE.gba") == rom_);
  EXPECT_TRUE(readBytes("emulator/OUTE.sav") == save_);
  EXPECT_EQ(o.report.at("written").size(), 2u);
  EXPECT_EQ(readBytes("rom.bin").size(), 4 * MiB) << "the dump itself is untouched";
}

TEST_F(InspectOut, ExistingFilesAreReplacedOnlyWithReplace) {
  fs::create_directory("emulator");
  writeBytes("emulator/OUTE.sav", {1, 2, 3});

  const Outcome refused = write(false);
  EXPECT_EQ(refused.status, inspect::kBadInput);
  EXPECT_NE(refused.err.find("OUTE.sav"), std::string::npos) << refused.err;
  const json report = json::parse(refused.out);
  EXPECT_TRUE(report.contains("problems")) << "the report comes all the same: " << refused.out;
  EXPECT_EQ("slotcopy-inspect: " + report.at("error").get<std::string>() + "\n", refused.err);
  EXPECT_EQ(filesIn("emulator"), std::set<std::string>{"OUTE.sav"}) << "not even the .gba, which was free";
  EXPECT_TRUE(readBytes("emulator/OUTE.sav") == (std::vector<std::uint8_t>{1, 2, 3}));

  const Outcome replaced = write(true);
  ASSERT_EQ(replaced.status, inspect::kNoProblems) << replaced.err;
  EXPECT_TRUE(readBytes("emulator/OUTE.sav") == save_);
  EXPECT_TRUE(readBytes("emulator/OUTE.gba") == rom_);
  EXPECT_EQ(filesIn("emulator"), (std::set<std::string>{"OUTE.gba", "OUTE.sav"}));
}

TEST_F(InspectOut, NeverReplacesAnInputWithOtherBytesEvenWithReplace) {
  // Without a ROM the save keeps its stem: a 64 KiB SRAM dump into its own folder would become
  // its first 32 KiB under its own name.
  const std::vector<std::uint8_t> half(save_.begin(), save_.begin() + 32 * KiB);
  std::vector<std::uint8_t> mirrored = half;
  mirrored.insert(mirrored.end(), half.begin(), half.end());
  writeBytes("mirrored.sav", mirrored);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "--replace" : "no --replace");
    const Outcome o = write(replace, std::nullopt, fs::path("mirrored.sav"), ".");
    EXPECT_EQ(o.status, inspect::kBadInput);
    EXPECT_NE(o.err.find("mirrored.sav"), std::string::npos) << o.err;
    EXPECT_TRUE(readBytes("mirrored.sav") == mirrored);
  }
  // A save that is already what an emulator takes would be written as itself: nothing to do.
  const Outcome same = write(false, std::nullopt, fs::path("save.sav"), ".");
  EXPECT_EQ(same.status, inspect::kNoProblems) << same.err;
  EXPECT_EQ(same.report.at("unchanged").size(), 1u);
  EXPECT_TRUE(readBytes("save.sav") == save_);
}

TEST_F(InspectOut, NamesAndSizesWhenTheRomCannotName) {
  // A 64 KiB dump of a 128 KiB flash game, written anyway, is padded as an erased second bank
  // would read.
  std::vector<std::uint8_t> half(save_.begin(), save_.begin() + 64 * KiB);
  writeBytes("half.sav", half);
  Outcome o = write(true, fs::path("rom.bin"), fs::path("half.sav"));
  EXPECT_EQ(o.codes(), Codes{"save-too-small"});
  std::vector<std::uint8_t> padded = half;
  padded.resize(128 * KiB, 0xFF);
  EXPECT_TRUE(readBytes("emulator/OUTE.sav") == padded);

  // Without a ROM: the save's stem; with an unusable game code: the ROM file's stem.
  o = write(false, std::nullopt, fs::path("save.sav"), "alone");
  EXPECT_EQ(filesIn("alone"), std::set<std::string>{"save.sav"});
  std::vector<std::uint8_t> badCode = gbaRom(256 * KiB, "SRAM_V113", "a/b\x01");
  writeBytes("my game.gba", badCode);
  o = write(false, fs::path("my game.gba"), fs::path("save.sav"), "renamed");
  EXPECT_EQ(filesIn("renamed"), (std::set<std::string>{"my game.gba", "my game.sav"}));
  EXPECT_EQ(readBytes("renamed/my game.sav").size(), 32 * KiB);

  // An EEPROM game: no .sav can be made from the dump.
  writeBytes("eeprom.gba", gbaRom(256 * KiB, "EEPROM_V124", "EEPE"));
  o = write(false, fs::path("eeprom.gba"), fs::path("save.sav"), "eeprom");
  EXPECT_EQ(o.codes(), Codes{"eeprom"});
  EXPECT_EQ(filesIn("eeprom"), std::set<std::string>{"EEPE.gba"});
  EXPECT_EQ(o.report.at("skipped").size(), 1u);
}

TEST_F(InspectOut, NoSaveAnEmulatorWouldTakeWhenAProblemMakesItWrong) {
  const std::vector<std::uint8_t> bank(save_.begin(), save_.begin() + 64 * KiB);
  std::vector<std::uint8_t> equalBanks = bank;
  equalBanks.insert(equalBanks.end(), bank.begin(), bank.end());
  writeBytes("half.sav", bank);
  writeBytes("blank.sav", std::vector<std::uint8_t>(128 * KiB, 0xFF));
  writeBytes("banks.sav", equalBanks);
  writeBytes("sram.gba", gbaRom(256 * KiB, "SRAM_V113", "SRME"));
  writeBytes("sram-as-flash.sav", equalBanks);
  struct Case {
    const char* name;
    const char* rom;  // beside save.sav's folder; nullptr: no ROM
    const char* save;
    bool force;
    Codes codes;
    std::set<std::string> written;
  };
  const Case cases[] = {
      {"good save", "rom.bin", "save.sav", false, {}, {"OUTE.gba", "OUTE.sav"}},
      // An emulator would load these as the game's save and start from nothing or half of it.
      {"too small for the chip", "rom.bin", "half.sav", false, {"save-too-small"}, {"OUTE.gba"}},
      {"blank", "rom.bin", "blank.sav", false, {"blank-save"}, {"OUTE.gba"}},
      {"banks equal", "rom.bin", "banks.sav", false, {"banks-equal"}, {"OUTE.gba"}},
      {"banks equal, no ROM", nullptr, "banks.sav", false, {"banks-equal"}, {}},
      {"blank, written as asked", "rom.bin", "blank.sav", true, {"blank-save"}, {"OUTE.gba", "OUTE.sav"}},
      // The wrong pick for an SRAM game still holds the whole save: its first 32 KiB are written.
      {"128 KiB pick of an SRAM game", "sram.gba", "sram-as-flash.sav", false, {"wrong-kind"}, {"SRME.gba", "SRME.sav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = std::string("out-") + c.save + (c.force ? "-forced" : "") + (c.rom ? "" : "-alone");
    const Outcome o = write(c.force, c.rom ? std::optional(fs::path(c.rom)) : std::nullopt, fs::path(c.save), folder);
    EXPECT_EQ(o.codes(), c.codes);
    EXPECT_EQ(o.status, c.codes.empty() ? inspect::kNoProblems : inspect::kProblems);
    EXPECT_EQ(fs::exists(folder) ? filesIn(folder) : std::set<std::string>{}, c.written);
    const bool savWritten = std::any_of(c.written.begin(), c.written.end(),
                                        [](const std::string& name) { return fs::path(name).extension() == ".sav"; });
    if (!savWritten) {
      ASSERT_EQ(o.report.at("skipped").size(), 1u);
      EXPECT_NE(o.report.at("skipped")[0].get<std::string>().find("--write-suspect-save"), std::string::npos);
    }
  }
}

// ---- Bad input ----

TEST(InspectBadInput, ExitTwoWithOneLineAndNothingWritten) {
  ScratchDir dir;
  writeBytes("game.gba", gbaRom(256 * KiB, "SRAM_V113"));
  writeBytes("good.sav", noise(32 * KiB, 1));
  writeBytes("empty.gba", {});
  fs::create_directory("folder");
  fs::create_directory("folder.sav");
  writeBytes("not-a-dir", {1});
  struct Case {
    const char* name;
    std::optional<std::string> rom, save;
    const char* out;
    const char* mentions;
    const char* says = "";
  };
  const Case cases[] = {
      {"no arguments", std::nullopt, std::nullopt, "out", "--rom"},
      {"missing ROM", "missing.gba", "good.sav", "out", "missing.gba"},
      {"missing save", "game.gba", "missing.sav", "out", "missing.sav"},
      {"ROM is a directory", "folder", "good.sav", "out", "folder"},
      {"save is a directory", "game.gba", "folder.sav", "out", "folder.sav"},
      {"empty ROM", "empty.gba", std::nullopt, "out", "empty.gba"},
      {"empty save", std::nullopt, "empty.gba", "out", "empty.gba"},
      {"save of an odd size", "game.gba", "odd.sav", "out", "odd.sav"},
      // Swapped inputs: named as what they are, rather than judged as what they are not.
      {"save of 32 MiB: a ROM window", std::nullopt, "window.sav", "out", "window.sav",
       "this is a ROM dump; give it as --rom"},
      {"ROM of a save's size, no header", "good.sav", std::nullopt, "out", "good.sav",
       "this looks like a save; give it as --save"},
      {"both swapped", "good.sav", "window.sav", "out", "window.sav' as --rom and '", "swapped"},
      {"save of 16 KiB", std::nullopt, "16k.sav", "out", "16k.sav"},
      {"not a regular file", "/dev/null", std::nullopt, "out", "/dev/null"},
      {"--out is a file", "game.gba", "good.sav", "not-a-dir", "not-a-dir"},
  };
  writeBytes("odd.sav", noise(64 * KiB + 513, 1));  // more than an emulator's trailer
  writeBytes("window.sav", std::vector<std::uint8_t>(kWindow, 0));
  writeBytes("16k.sav", noise(16 * KiB, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inspect::Request request;
    if (c.rom) request.rom = *c.rom;
    if (c.save) request.save = *c.save;
    request.out = dir.path() / c.out;
    request.json = true;
    const Outcome o = inspectInProcess(request);
    EXPECT_EQ(o.status, inspect::kBadInput);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(c.mentions), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists("out"));
    // --json: the same line as JSON on stdout, for a program that reads nothing else.
    ASSERT_TRUE(json::accept(o.out)) << o.out;
    EXPECT_EQ("slotcopy-inspect: " + json::parse(o.out).at("error").get<std::string>() + "\n", o.err);
  }
}

// ---- The command, as a script runs it ----

using ProcessResult = ToolRun;

ProcessResult runCommand(const std::string& arguments) { return runTool(besideTest(SLOTCOPY_INSPECT), arguments); }

TEST(InspectCommand, ExitStatusesAndOutput) {
  ScratchDir dir;
  writeBytes("game.gba", gbaRom(256 * KiB, "FLASH_V126"));
  writeBytes("good.sav", noise(64 * KiB, 1));
  writeBytes("banks.sav", std::vector<std::uint8_t>(128 * KiB, 0x5A));
  struct Case {
    const char* arguments;
    int status;
    bool json;
  };
  const Case cases[] = {
      {"--rom game.gba --save good.sav --json", 0, true},
      {"--rom game.gba --save good.sav", 0, false},
      {"--rom game.gba --save banks.sav --json", 1, true},
      {"--save banks.sav", 1, false},
      {"", 2, false},
      {"--json", 2, true},
      {"--json --frobnicate", 2, true},
      {"--rom missing.gba", 2, false},
      {"--rom .", 2, false},
      {"--save game.gba", 2, false},
      {"--frobnicate", 2, false},
      {"--rom game.gba --save good.sav --out ./out --json", 0, true},
      {"--rom game.gba --save good.sav --out ./out", 0, false},  // the same files again: left alone
      {"--rom game.gba --save good.sav --out ./out --force", 2, false},  // gone: two flags do its work
      {"--version", 0, false},
      {"--help", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ProcessResult r = runCommand(c.arguments);
    EXPECT_EQ(r.status, c.status);
    const std::vector<std::uint8_t> errBytes = readBytes("err.txt");
    const std::string err(errBytes.begin(), errBytes.end());
    if (c.status == 2) {
      if (!c.json) {
        EXPECT_EQ(r.out, "");
      }
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, "");
      EXPECT_FALSE(r.out.empty());
    }
    if (c.json) {
      ASSERT_TRUE(json::accept(r.out)) << r.out;
      EXPECT_EQ(json::parse(r.out).contains("error"), c.status == 2) << r.out;
    }
  }
  EXPECT_TRUE(fs::exists("out/ASCE.gba"));
  EXPECT_TRUE(fs::exists("out/ASCE.sav"));
}

}  // namespace
