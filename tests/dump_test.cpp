// The cartridge dump on the simulated console: the file for each kind, the bus order of the
// flash bank commands, the lines on the top screen, the wait for A, and the ways the copy can
// fail without costing the user an older save.sav.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "card_image.h"
#include "ds.h"
#include "dump.h"
#include "scratch_dir.h"
#include "sim/console.h"
#include "sim/eeprom_chip.h"
#include "sim/flash_chip.h"
#include "sim/game_pak.h"
#include "sim/sram_chip.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSubMapOffset = 0xA000;  // map base 20 in bank C, the top screen's text
constexpr std::uintptr_t kSram = 0x0A000000;
constexpr std::uintptr_t kRom = 0x08000000;
constexpr std::size_t kBank = 64 * 1024;

const Bytes kSramImage = noise(32 * 1024, 1);
const Bytes kFlash64Image = noise(64 * 1024, 2);
const Bytes kFlash128Image = noise(128 * 1024, 3);  // its two banks differ
const Bytes kRomImage = noise(1 << 20, 4);
const Bytes kOldSave = noise(40000, 5);  // what save.sav holds before each dump

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes slice(const Bytes& b, std::size_t from, std::size_t bytes) { return Bytes(b.begin() + from, b.begin() + from + bytes); }

std::unique_ptr<sim::GamePak> cartridge(std::unique_ptr<sim::BackupChip> chip, sim::RomImage rom = {}) {
  return std::make_unique<sim::GamePak>(std::move(rom), std::move(chip));
}

std::string lines(const char* last) { return std::string("|Writing to file: save.sav|||Press A to start dumping.|Dumping...|") + last + "|"; }

class DumpTest : public ::testing::Test {
 protected:
  DumpTest() {
    console.keypad().setFromFrame(0, ds::KEY_A);  // A still held from the menu, unless a test says otherwise
    useCard(*card);
  }

  // Puts another card in the console, holding the old save.sav.
  void useCard(CardImage& next, bool writeProtected = false) {
    current = &next;
    console.storage().setFatCard(next.path(), writeProtected);
    nextCase();
  }

  // What each case of a table starts from: a blank top screen and the old save.sav.
  void nextCase() {
    std::fill(console.vram().bankC.begin(), console.vram().bankC.end(), 0);
    current->put("save.sav", kOldSave);
  }

  Bytes saved() { return current->get("save.sav").value_or(Bytes{}); }
  std::set<std::string> filesHere() { return current->names(); }

  // The program's start-up as far as the dump needs it, then the dump and the final halt.
  sim::RunResult dump(SaveType st) {
    const sim::RunResult result = console.run([st] {
      if (!ds::fatInitDefault()) return;
      ds::powerOn(ds::POWER_ALL_2D);
      ds::sysSetCartOwner(ds::CartOwner::Arm9);
      ds::REG_EXMEMCNT |= 0x000F;
      ds::vramSetBankC(ds::VRAM_C_SUB_BG);
      mapstream log(reinterpret_cast<uint16_t*>(ds::mapBaseAddress(ds::BG_GFX_SUB, 20)));
      dump_save(log, st);
      ds::halt();
    });
    console.storage().endProgram();
    return result;
  }

  // Rows 0-7 of the top screen as text, each row's trailing blanks dropped, joined with '|'.
  std::string topScreen() {
    std::string text;
    for (int row = 0; row < 8; ++row) {
      std::string line;
      for (int column = 0; column < 32; ++column) {
        const std::size_t at = kSubMapOffset + 2 * (32 * row + column);
        const int tile = (console.vram().bankC[at] | console.vram().bankC[at + 1] << 8) & 0x3FF;
        line += tile == 0 ? ' ' : static_cast<char>(tile + 31);
      }
      line.erase(line.find_last_not_of(' ') + 1);
      text += line + (row < 7 ? "|" : "");
    }
    return text;
  }

  Bytes backupContents() {
    const auto contents = static_cast<sim::GamePak*>(console.slot().cartridge())->backup()->contents();
    return Bytes(contents.begin(), contents.end());
  }

  std::unique_ptr<CardImage> card = std::make_unique<CardImage>();
  CardImage* current = nullptr;
  sim::Console console;
};

TEST_F(DumpTest, WritesEachKindByteForByteAndSaysDone) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<sim::GamePak>()> cartridge;  // nullptr: empty slot
    SaveType kind;
    Bytes expected;
  };
  // The ROM, 32 MiB of reads, has a test of its own below.
  const Case cases[] = {
      {"SRAM: 64 KiB, its 32 KiB seen twice", [] { return cartridge(std::make_unique<sim::SramChip>(kSramImage)); },
       ST_SRAM32K, kSramImage + kSramImage},
      {"64 KiB flash", [] { return cartridge(std::make_unique<sim::FlashChip>(kFlash64Image)); }, ST_FLASH64K,
       kFlash64Image},
      {"128 KiB flash: bank 0 then bank 1", [] { return cartridge(std::make_unique<sim::FlashChip>(kFlash128Image)); },
       ST_FLASH128K, kFlash128Image},
      {"64 KiB picked on 128 KiB flash: bank 0 only",
       [] { return cartridge(std::make_unique<sim::FlashChip>(kFlash128Image)); }, ST_FLASH64K,
       slice(kFlash128Image, 0, kBank)},
      {"EEPROM 512: nothing to read", [] { return cartridge(std::make_unique<sim::EepromChip>(512)); }, ST_EEPROM512,
       {}},
      {"EEPROM 8K: nothing to read", [] { return cartridge(std::make_unique<sim::EepromChip>(8192)); }, ST_EEPROM8K, {}},
      {"SRAM window of an empty slot", nullptr, ST_SRAM32K, Bytes(kBank, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.slot().insert(c.cartridge ? c.cartridge() : nullptr);
    const Bytes before = c.cartridge && console.slot().cartridge() && static_cast<sim::GamePak*>(console.slot().cartridge())->backup()
                             ? backupContents()
                             : Bytes{};
    nextCase();

    EXPECT_EQ(dump(c.kind).end, sim::RunEnd::Halted);
    const Bytes written = saved();
    EXPECT_EQ(written.size(), c.expected.size());
    EXPECT_TRUE(written == c.expected);  // (not EXPECT_EQ: megabytes of diff help nobody)
    EXPECT_EQ(filesHere(), std::set<std::string>{"save.sav"});
    EXPECT_EQ(topScreen(), lines("Done."));
    if (!before.empty()) {
      EXPECT_TRUE(backupContents() == before) << "the dump changed the cartridge";
    }
  }
}

// One 32 MiB run checks both the file and the bus order: the slowest dump there is.
TEST_F(DumpTest, RomIsReadOnceAUnitInAscendingOrderIntoTheFile) {
  console.slot().insert(cartridge(nullptr, sim::RomImage(kRomImage)));
  std::uintptr_t next = kRom;
  std::size_t wrong = 0;
  console.trace().setSink([&](const sim::Access& a) {
    if (a.address < kRom || a.address >= 0x0B000000) return;
    if (a.write || a.width != sim::Width::Half || a.address != next) ++wrong;
    next = a.address + 2;
  });
  EXPECT_EQ(dump(ST_ROM).end, sim::RunEnd::Halted);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(next, kRom + (32u << 20));

  Bytes expected = kRomImage;  // a 1 MiB image, then open bus to 32 MiB:
  expected.resize(32u << 20);
  std::uint8_t* const out = expected.data();
  for (std::uint32_t unit = (1 << 20) / 2; unit < (32u << 20) / 2; ++unit) {
    out[2 * unit] = static_cast<std::uint8_t>(unit);  // the low 16 bits of the unit's own number
    out[2 * unit + 1] = static_cast<std::uint8_t>(unit >> 8);
  }
  const Bytes saved = this->saved();
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected);  // (not EXPECT_EQ: megabytes of diff help nobody)
  EXPECT_EQ(filesHere(), std::set<std::string>{"save.sav"});
  EXPECT_EQ(topScreen(), lines("Done."));
}

// The slot's SRAM-window accesses in a recorded trace, with their place in the whole trace.
struct SlotAccess {
  std::size_t index;
  bool write;
  std::uint32_t offset;
  std::uint8_t value;
};

std::vector<SlotAccess> sramWindowAccesses(const std::vector<sim::Access>& trace) {
  std::vector<SlotAccess> out;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const sim::Access& a = trace[i];
    if (a.address >= kSram && a.address < kSram + kBank) {
      out.push_back({i, a.write, static_cast<std::uint32_t>(a.address - kSram), static_cast<std::uint8_t>(a.value)});
    }
  }
  return out;
}

// Where each run of 65,536 reads of offsets 0 to 65,535 in order starts.
std::vector<std::size_t> copyRuns(const std::vector<SlotAccess>& slot) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + kBank <= slot.size(); ++i) {
    std::size_t n = 0;
    while (n < kBank && !slot[i + n].write && slot[i + n].offset == n) ++n;
    if (n == kBank) {
      starts.push_back(i);
      i += kBank - 1;
    }
  }
  return starts;
}

TEST_F(DumpTest, BankCommandsComeJustBeforeTheFirstAndThe65537thByte) {
  struct Case {
    SaveType kind;
    Bytes banks;  // the bank numbers sent, in order
  };
  const Case cases[] = {{ST_FLASH128K, {0, 1}}, {ST_FLASH64K, {0}}, {ST_SRAM32K, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    nextCase();
    console.slot().insert(cartridge(std::make_unique<sim::FlashChip>(kFlash128Image)));
    console.trace().clear();
    console.trace().record(true);
    ASSERT_EQ(dump(c.kind).end, sim::RunEnd::Halted);
    console.trace().record(false);
    const auto slot = sramWindowAccesses(console.trace().accesses());

    // The only writes are the commands, AA>5555 55>2AAA B0>5555 bank>0000, each four back to
    // back on the bus.
    std::vector<SlotAccess> writes;
    for (const SlotAccess& a : slot) {
      if (a.write) writes.push_back(a);
    }
    ASSERT_EQ(writes.size(), 4 * c.banks.size());
    for (std::size_t b = 0; b < c.banks.size(); ++b) {
      const SlotAccess* w = &writes[4 * b];
      const std::pair<std::uint32_t, std::uint8_t> expected[4] = {
          {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xB0}, {0x0000, c.banks[b]}};
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(w[k].offset, expected[k].first);
        EXPECT_EQ(w[k].value, expected[k].second);
        EXPECT_EQ(w[k].index, w[0].index + k) << "something came between the command's writes";
      }
    }

    // Each bank's copy follows its command with nothing but reads of the three command bytes
    // between them, and ends before the next command: the first byte comes after bank 0's
    // command, the 65,537th after bank 1's.
    const auto runs = copyRuns(slot);
    ASSERT_EQ(runs.size(), std::max<std::size_t>(1, c.banks.size()));
    for (std::size_t b = 0; b < c.banks.size(); ++b) {
      const std::size_t commandEnd = writes[4 * b + 3].index;
      std::size_t between = 0;
      for (const SlotAccess& a : slot) {
        if (a.index > commandEnd && a.index < slot[runs[b]].index) ++between;
      }
      EXPECT_GT(slot[runs[b]].index, commandEnd);
      EXPECT_LE(between, 3u);
      if (b + 1 < c.banks.size()) {
        EXPECT_LT(slot[runs[b] + kBank - 1].index, writes[4 * (b + 1)].index);
      }
    }
    const Bytes written = saved();
    ASSERT_EQ(written.size(), runs.size() * kBank);
    for (std::size_t b = 0; b < runs.size(); ++b) {
      EXPECT_EQ(written[b * kBank], slot[runs[b]].value);
      EXPECT_EQ(written[b * kBank + kBank - 1], slot[runs[b] + kBank - 1].value);
    }
  }
}

TEST_F(DumpTest, FlashPickedOnSramLeavesItByteIdentical) {
  // The command's writes land in the memory; the dump must put the three bytes back before it
  // copies them, so that both the cartridge and the file keep the save as it was.
  Bytes commandLookalike = kSramImage;  // already holds what the command writes
  commandLookalike[0x5555] = 0xB0;
  commandLookalike[0x2AAA] = 0x55;
  commandLookalike[0x0000] = 0x00;
  struct Case {
    const char* name;
    const Bytes& image;
    SaveType kind;
  };
  const Case cases[] = {
      {"64 KiB flash on SRAM", kSramImage, ST_FLASH64K},
      {"128 KiB flash on SRAM", kSramImage, ST_FLASH128K},
      {"128 KiB flash on SRAM holding the command's bytes", commandLookalike, ST_FLASH128K},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nextCase();
    console.slot().insert(cartridge(std::make_unique<sim::SramChip>(c.image)));
    ASSERT_EQ(dump(c.kind).end, sim::RunEnd::Halted);
    EXPECT_TRUE(backupContents() == c.image);
    const Bytes window = c.image + c.image;
    EXPECT_TRUE(saved() == (c.kind == ST_FLASH64K ? window : window + window));
    EXPECT_EQ(topScreen(), lines("Done."));
  }
}

TEST_F(DumpTest, FlashWhoseDataReadsLikeTheCommandIsNotDisturbed) {
  // Bank 1 reads back B0/55/01 after its select, as SRAM would, so the dump writes back what
  // bank 0 held there: AA>5555 and 55>2AAA, the start of a command. The chip must ignore it
  // and be left reading data, its contents and the file unchanged.
  Bytes image = kFlash128Image;
  image[0x5555] = 0xAA;
  image[0x2AAA] = 0x55;
  image[kBank + 0x0000] = 0x01;
  image[kBank + 0x2AAA] = 0x55;
  image[kBank + 0x5555] = 0xB0;
  auto chip = std::make_unique<sim::FlashChip>(image);
  const sim::FlashChip& flash = *chip;
  console.slot().insert(cartridge(std::move(chip)));
  ASSERT_EQ(dump(ST_FLASH128K).end, sim::RunEnd::Halted);
  EXPECT_TRUE(saved() == image);
  EXPECT_TRUE(backupContents() == image);
  EXPECT_EQ(flash.state(), sim::FlashChip::State::Ready);
  EXPECT_EQ(flash.currentBank(), 1u);
}

TEST_F(DumpTest, WaitsForAUnlessItIsHeld) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> pressInFrames;  // 0: held already; none: never pressed
    sim::RunEnd end;
  };
  const Case cases[] = {
      {"A held from the menu: no wait", 0, sim::RunEnd::Halted},
      {"A pressed 100 frames later", 100, sim::RunEnd::Halted},
      {"A never pressed", std::nullopt, sim::RunEnd::TimeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.slot().insert(cartridge(std::make_unique<sim::SramChip>(kSramImage)));
    const std::uint64_t start = console.clock().now();
    const std::uint64_t thisFrame = console.clock().frame();
    std::uint64_t pressed = start;
    console.keypad().setFromFrame(thisFrame, c.pressInFrames == 0u ? ds::KEY_A : 0);
    if (c.pressInFrames > 0u) {
      console.keypad().hold(thisFrame + *c.pressInFrames, 2, ds::KEY_A);
      pressed = (thisFrame + *c.pressInFrames) * sim::Clock::kCyclesPerFrame;
    }
    console.clock().setLimit(start + sim::Clock::fromSeconds(600));
    std::optional<std::uint64_t> firstSlotAccess;
    console.trace().setSink([&](const sim::Access& a) {
      if (!firstSlotAccess && a.address >= kSram && a.address < kSram + kBank) firstSlotAccess = a.time;
    });
    nextCase();
    EXPECT_EQ(dump(ST_SRAM32K).end, c.end);
    if (c.pressInFrames) {
      ASSERT_TRUE(firstSlotAccess);
      EXPECT_GE(*firstSlotAccess, pressed);
      EXPECT_LT(*firstSlotAccess, pressed + sim::Clock::kCyclesPerFrame / 100);  // promptly
      EXPECT_EQ(topScreen(), lines("Done."));
    } else {
      EXPECT_FALSE(firstSlotAccess);
      EXPECT_EQ(topScreen(), "|Writing to file: save.sav|||Press A to start dumping.|||");
      EXPECT_TRUE(saved() == kOldSave);
    }
  }
}

// Each failure: its message where "Done." would stand, the old save.sav as it was, nothing
// else left behind.
class DumpFailureTest : public DumpTest {
 protected:
  void expectFailure(SaveType kind, const char* message) {
    EXPECT_EQ(dump(kind).end, sim::RunEnd::Halted);
    EXPECT_EQ(topScreen(), lines(message));
    EXPECT_TRUE(saved() == kOldSave);
    EXPECT_EQ(filesHere(), std::set<std::string>{"save.sav"});
  }
};

TEST_F(DumpFailureTest, NoBufferSaysOutOfMemory) {
  struct Case {
    SaveType kind;
    std::size_t largestBlock;  // one byte short of what the kind needs
  };
  const Case cases[] = {{ST_SRAM32K, 65535}, {ST_FLASH64K, 65535}, {ST_FLASH128K, 65535}, {ST_ROM, 131071}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    nextCase();
    console.slot().insert(cartridge(std::make_unique<sim::FlashChip>(kFlash128Image), sim::RomImage(kRomImage)));
    console.heap().largestBlock = c.largestBlock;
    console.heap().refused = 0;
    expectFailure(c.kind, "Out of memory.");
    EXPECT_EQ(console.heap().refused, 1u);
  }
}

TEST_F(DumpFailureTest, SaveSavThatIsADirectoryIsLeftAlone) {
  console.slot().insert(cartridge(std::make_unique<sim::SramChip>(kSramImage)));
  CardImage withFolder;
  current = &withFolder;
  console.storage().setFatCard(withFolder.path());
  ASSERT_TRUE(withFolder.makeDirectory("save.sav"));
  ASSERT_TRUE(withFolder.put("save.sav/inside", kOldSave));
  EXPECT_EQ(dump(ST_SRAM32K).end, sim::RunEnd::Halted);
  EXPECT_EQ(topScreen(), lines("Unable to create save.sav."));
  EXPECT_TRUE(withFolder.get("save.sav/inside") == kOldSave);
  EXPECT_EQ(filesHere(), std::set<std::string>{"save.sav"});
  EXPECT_EQ(withFolder.damage(), "");
}

TEST_F(DumpFailureTest, FullCardSaysWriteFailed) {
  // 64 KiB of FAT12 card holding the 40,000-byte old save: no room for any dump.
  for (SaveType kind : {ST_SRAM32K, ST_FLASH128K, ST_ROM}) {
    SCOPED_TRACE(static_cast<int>(kind));
    CardImage small(64, 12);
    useCard(small);
    console.slot().insert(cartridge(std::make_unique<sim::FlashChip>(kFlash128Image), sim::RomImage(kRomImage)));
    expectFailure(kind, "Write failed. Card full?");
    EXPECT_EQ(small.damage(), "") << "the failed copy's clusters are all given back";
  }
}

TEST_F(DumpFailureTest, ReadOnlyCardSaysUnableToCreate) {
  useCard(*card, true);
  console.slot().insert(cartridge(std::make_unique<sim::SramChip>(kSramImage)));
  expectFailure(ST_SRAM32K, "Unable to create save.sav.");
}

std::size_t openFiles() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(DumpTest, ATimeLimitMidCopyIsAPowerCut) {
  // The ROM dump takes about 9 s of console time; the power goes after 2 s of it. Nothing of the
  // program runs after that: the old save.sav is as it was, the unfinished copy stays where it
  // was being written, and the host keeps no file of the card's open.
  console.slot().insert(cartridge(nullptr, sim::RomImage(kRomImage)));
  console.clock().setLimit(sim::Clock::fromSeconds(2));
  const std::size_t openBefore = openFiles();
  EXPECT_EQ(dump(ST_ROM).end, sim::RunEnd::TimeLimit);
  EXPECT_EQ(openFiles(), openBefore);
  EXPECT_TRUE(saved() == kOldSave);
  EXPECT_EQ(filesHere(), (std::set<std::string>{"save.sav", "save.tmp"}));
  EXPECT_LT(current->get("save.tmp").value_or(Bytes{}).size(), 32u << 20);
  EXPECT_EQ(topScreen(), "|Writing to file: save.sav|||Press A to start dumping.|Dumping...||");
}

TEST_F(DumpTest, FlashDumpsWorkOnEveryChip) {
  for (const gba::flash::Chip& chip : gba::flash::kChips) {
    SCOPED_TRACE(testing::Message() << chip.maker << ' ' << chip.banks * 64 << " KiB");
    nextCase();
    const SaveType kind = chip.banks == 2 ? ST_FLASH128K : ST_FLASH64K;
    const Bytes& image = chip.banks == 2 ? kFlash128Image : kFlash64Image;
    console.slot().insert(cartridge(std::make_unique<sim::FlashChip>(chip.id, image)));
    ASSERT_EQ(dump(kind).end, sim::RunEnd::Halted);
    EXPECT_TRUE(saved() == image);
    EXPECT_TRUE(backupContents() == image);
    EXPECT_EQ(topScreen(), lines("Done."));
  }
}

}  // namespace
