#include "demo.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRomBytes = 256 * 1024;
constexpr std::size_t kFlashBytes = 128 * 1024;

void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw UsageError("cannot write '" + file.string() + "'");
}

std::vector<std::uint8_t> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void writeDemoRom(const fs::path& file) {
  std::vector<std::uint8_t> rom(kRomBytes);
  for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  // The cartridge header: a branch over it, title, game and maker codes, the fixed byte, and
  // the complement check over 0xA0-0xBC. The logo area stays empty: this is our own cartridge.
  const std::array<std::uint8_t, 4> branch{0x2E, 0x00, 0x00, 0xEA};  // b 0x080000C0
  std::copy(branch.begin(), branch.end(), rom.begin());
  std::fill(rom.begin() + 0x04, rom.begin() + 0xC0, 0);
  const std::string title = "SLOTCOPYDEMO", code = kDemoGameCode, maker = "00";
  std::copy(title.begin(), title.end(), rom.begin() + 0xA0);
  std::copy(code.begin(), code.end(), rom.begin() + 0xAC);
  std::copy(maker.begin(), maker.end(), rom.begin() + 0xB0);
  rom[0xB2] = 0x96;
  std::uint8_t check = 0;
  for (std::size_t i = 0xA0; i <= 0xBC; ++i) check = static_cast<std::uint8_t>(check - rom[i]);
  rom[0xBD] = static_cast<std::uint8_t>(check - 0x19);
  // The save library's ID string, 4-byte aligned, as a game that saves to 128 KiB flash has it:
  // slotsave takes the save's kind from it (and checks it on the chip).
  const std::string saveString = "FLASH1M_V103";
  std::copy(saveString.begin(), saveString.end(), rom.end() - 16);
  writeFile(file, rom);
}

void writeDemoFlash(const fs::path& file) {
  std::vector<std::uint8_t> flash(kFlashBytes);
  for (std::size_t i = 0; i < flash.size(); ++i) {
    const bool bank1 = i >= kFlashBytes / 2;
    flash[i] = static_cast<std::uint8_t>(bank1 ? 0xFF - (i * 13 + 5) : i * 3 + (i >> 8));
  }
  writeFile(file, flash);
}

namespace {

// One program's run on the demonstration cartridge, in dir/<name>: its card and screens there,
// and the chip's contents afterwards as flash-after.sav.
struct DemoRun {
  const char* heading;
  Program program;
  const char* path;  // as a loader passes it
  const char* keys;
  const char* what;  // the keys do
  double maxSeconds;
};

sim::RunResult runOne(const fs::path& dir, const std::string& name, const DemoRun& demo, std::ostream& out) {
  Options options;
  options.program = demo.program;
  options.path = demo.path;
  options.rom = dir / "demo.gba";
  options.backup = "flash128k:" + (dir / "demo-flash.sav").string();
  options.storage = dir / name / "card";
  options.screens = dir / name / "screens";
  options.backupOut = dir / name / "flash-after.sav";
  options.keys = demo.keys;
  options.maxSeconds = demo.maxSeconds;
  fs::create_directories(*options.storage);
  fs::create_directories(*options.screens);

  out << demo.heading << ", keys \"" << options.keys << "\" (" << demo.what << ")\n";
  Session session(options);
  const sim::RunResult result = session.run();
  session.writeOutputs();
  session.report(result, out);
  return result;
}

// Says whether `file` holds exactly `expected`, and returns it.
bool check(const fs::path& file, const std::vector<std::uint8_t>& expected, const std::string& what,
           std::ostream& out) {
  const bool same = fs::is_regular_file(file) && readFile(file) == expected;
  out << (same ? "Check passed: " : "Check FAILED: ") << file.filename().string() << (same ? " equals " : " does not equal ")
      << what << ", byte for byte.\n";
  return same;
}

}  // namespace

int runDemo(const fs::path& parent, std::ostream& out, std::ostream& err) {
  std::string pattern = (parent / "slotcopy-demo-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    err << "slotcopy-sim: cannot make a directory in '" << parent.string() << "'\n";
    return kBadInput;
  }
  const fs::path dir = pattern;
  writeDemoRom(dir / "demo.gba");
  writeDemoFlash(dir / "demo-flash.sav");
  const auto rom = readFile(dir / "demo.gba");
  const auto flash = readFile(dir / "demo-flash.sav");
  bool passed = true;

  // slotcopy: "128Kbyte Flash" from its menu, save.sav on the card.
  const sim::RunResult copy = runOne(dir, "slotcopy",
                                     {"Demo 1 of 2: slotcopy on a 128 KiB flash cartridge", Program::Copy,
                                      "fat:/slotcopy.nds", "down down a", "\"128Kbyte Flash\"", 60},
                                     out);
  passed &= copy.end == sim::RunEnd::Halted;
  passed &= check(dir / "slotcopy" / "card" / "save.sav", flash, "the cartridge's flash", out);
  passed &= check(dir / "slotcopy" / "flash-after.sav", flash, "the flash before the run (nothing written to it)", out);

  // slotsave: it identifies the cartridge, backs up the save ("a") and, at its menu again, copies
  // the game ("down a"); then it waits at its menu for the next key, as on a DS, until the limit.
  out << '\n';
  runOne(dir, "slotsave",
         {"Demo 2 of 2: slotsave on the same cartridge", Program::Save, "fat:/slotsave.nds", "a 120 down a",
          "back up the save, then copy the game; the run ends when it waits at its menu again", 10},
         out);
  const std::string code = kDemoGameCode;
  const fs::path card = dir / "slotsave" / "card";
  out << "slotsave.log, a line an action:\n";
  const auto log = readFile(card / "slotsave.log");
  std::istringstream lines(std::string(log.begin(), log.end()));
  for (std::string line; std::getline(lines, line);) {
    std::replace(line.begin(), line.end(), '\t', ' ');
    out << "  " << line << '\n';
  }
  passed &= check(card / (code + ".sav"), flash, "the cartridge's flash", out);
  passed &= check(card / (code + ".gba"), rom, "the game's ROM", out);
  passed &= check(dir / "slotsave" / "flash-after.sav", flash, "the flash before the run (nothing written to it)", out);

  out << "Screens and files are in " << dir.string() << " (slotcopy/ and slotsave/)\n";
  return passed ? kHalted : kProgramReturned;
}

}  // namespace runner
