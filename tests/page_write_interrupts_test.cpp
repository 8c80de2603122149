// An Atmel chip ends a page's load when its bytes stop coming (a pause of about 150 µs), so an
// interrupt taken between a page command and the page's last byte would end the load early and
// write a part page. Read from the bus trace of a whole restore onto such a chip: interrupts
// are masked (IME, 0x04000208, at 0) from the first byte of each page command through the
// 128th byte of its page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_dir.h"
#include "session.h"
#include "slotsave_run.h"
#include "sim/game_pak.h"
#include "sim/trace.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintptr_t kIme = 0x04000208;
constexpr std::uintptr_t kWindow = 0x0A000000;  // the GBA slot's backup chip window on a DS, 64 KiB
constexpr std::size_t kPageBytes = 128;

bool inWindow(const sim::Access& a) { return a.address >= kWindow && a.address < kWindow + 0x10000; }
bool isWrite(const sim::Access& a, std::uintptr_t offset, std::uint32_t value) {
  return a.write && a.address == kWindow + offset && (a.value & 0xFF) == value;
}

TEST(PageWriteInterrupts, EveryPageCommandAndItsBytesRunWithInterruptsMasked) {
  ScratchDir dir;
  const std::vector<std::uint8_t> before = noise(64 * 1024, 30), save = noise(64 * 1024, 31);
  writeBytes("old.sav", before);
  fs::create_directory("card");
  writeBytes("card/PAGE.sav", save);
  writeBytes("game.gba", slotsave_test::makeRom(64 * 1024, "PAGE", "FLASH_V126"));
  runner::Options options;
  options.program = runner::Program::Save;
  options.path = "fat:/slotsave.nds";
  options.rom = dir.path() / "game.gba";
  options.backup = "flash64k-atmel:" + (dir.path() / "old.sav").string();
  options.storage = dir.path() / "card";
  options.keys = std::string(slotsave_test::kRestore) + " 120 a";  // "Restore PAGE.sav", then A to write
  options.maxSeconds = 60;
  runner::Session session(options);
  session.console().trace().record(true);
  session.run();
  const auto* pak = static_cast<const sim::GamePak*>(session.console().slot().cartridge());
  const auto chip = pak->backup()->contents();
  ASSERT_EQ(save, std::vector<std::uint8_t>(chip.begin(), chip.end())) << "the restore did not write the chip";

  // Each page: AA>5555, 55>2AAA, A0>5555, then 128 bytes into the window. `pending` counts the
  // window writes still due to the page begun, from its command's first byte on.
  const std::vector<sim::Access>& trace = session.console().trace().accesses();
  bool masked = false;  // IME as last written; taken as enabled until the program writes it
  int pages = 0, unmaskedAccesses = 0;
  std::size_t pending = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const sim::Access& a = trace[i];
    if (a.write && a.address == kIme) masked = (a.value & 1) == 0;
    if (pending == 0 && i + 2 < trace.size() && isWrite(a, 0x5555, 0xAA) && isWrite(trace[i + 1], 0x2AAA, 0x55) &&
        isWrite(trace[i + 2], 0x5555, 0xA0)) {
      ++pages;
      pending = 3 + kPageBytes;
    }
    if (pending == 0) continue;
    if (!masked && unmaskedAccesses++ < 3) {
      ADD_FAILURE() << "page " << pages << ": interrupts enabled at " << sim::describe(a);
    }
    if (a.write && inWindow(a)) --pending;
  }
  EXPECT_EQ(pages, 64 * 1024 / static_cast<int>(kPageBytes)) << "every page differs, so every page is written";
  EXPECT_EQ(unmaskedAccesses, 0);
}

}  // namespace
