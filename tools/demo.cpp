#include "demo.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
  const std::string title = "SLOTCOPYDEMO", code = "ZSCE", maker = "00";
  std::copy(title.begin(), title.end(), rom.begin() + 0xA0);
  std::copy(code.begin(), code.end(), rom.begin() + 0xAC);
  std::copy(maker.begin(), maker.end(), rom.begin() + 0xB0);
  rom[0xB2] = 0x96;
  std::uint8_t check = 0;
  for (std::size_t i = 0xA0; i <= 0xBC; ++i) check = static_cast<std::uint8_t>(check - rom[i]);
  rom[0xBD] = static_cast<std::uint8_t>(check - 0x19);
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

int runDemo(const fs::path& parent, std::ostream& out, std::ostream& err) {
  std::string pattern = (parent / "slotcopy-demo-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    err << "slotcopy-sim: cannot make a directory in '" << parent.string() << "'\n";
    return kBadInput;
  }
  const fs::path dir = pattern;
  Options options;
  options.rom = dir / "demo.gba";
  options.backup = "flash128k:" + (dir / "demo-flash.sav").string();
  options.storage = dir / "card";
  options.screens = dir / "screens";
  options.backupOut = dir / "flash-after.sav";
  options.keys = "down down a";
  writeDemoRom(*options.rom);
  writeDemoFlash(dir / "demo-flash.sav");
  fs::create_directory(*options.storage);

  out << "Demo: a 128 KiB flash cartridge, keys \"" << options.keys << "\"\n";
  Session session(options);
  const sim::RunResult result = session.run();
  session.writeOutputs();
  session.report(result, out);

  const auto flash = readFile(dir / "demo-flash.sav");
  const auto saved = readFile(dir / "card" / "save.sav");
  const auto after = readFile(dir / "flash-after.sav");
  const bool copied = result.end == sim::RunEnd::Halted && saved == flash;
  out << (copied ? "Check passed: save.sav equals the cartridge's flash, byte for byte.\n"
                 : "Check FAILED: save.sav does not equal the cartridge's flash.\n");
  if (after != flash) out << "Check FAILED: the cartridge's flash was changed by the run.\n";
  out << "Screens and files are in " << dir.string() << '\n';
  return copied && after == flash ? kHalted : kProgramReturned;
}

}  // namespace runner
