// slotsave on the simulated console, through the runner as an owner would start it: a cartridge
// made from a ROM with a proper header (and, where asked, the save library's ID string), a card
// filled from a directory with the files given, a key script; afterwards the screens, the card's
// files, the chip and fsck.fat's verdict on the card.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "gba/header.h"
#include "scratch_dir.h"
#include "session.h"
#include "sim/display.h"
#include "sim/flash_chip.h"
#include "sim/game_pak.h"

namespace slotsave_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t k32K = 32 * 1024;
constexpr std::size_t k64K = 64 * 1024;
constexpr std::size_t k128K = 128 * 1024;

// The main menu's entries, from power-on (a press before the menu shows counts).
constexpr const char* kBackUp = "a";
constexpr const char* kCopyGame = "down a";
constexpr const char* kRestore = "down down a";
constexpr const char* kPickKind = "down down down a";

// A ROM of `bytes` (noise) with a header that passes its checks, `code` at 0xAC, and `string`
// (the save library's ID) at `stringAt`, by default in the ROM's last 16 bytes.
inline Bytes makeRom(std::size_t bytes, const std::string& code, const std::string& string = "",
                     std::optional<std::size_t> stringAt = std::nullopt, std::uint32_t seed = 7) {
  Bytes rom = noise(bytes, seed);
  // Noise could hold an ID string by chance: none of its bytes are the strings' first letters.
  for (std::uint8_t& b : rom) {
    if (b == 'S' || b == 'F' || b == 'E') b ^= 0x80;
  }
  const char title[] = "SLOTSAVETEST";
  std::copy(title, title + 12, rom.begin() + gba::kTitleAt);
  for (std::size_t i = 0; i < 4; ++i) rom[gba::kGameCodeAt + i] = i < code.size() ? static_cast<std::uint8_t>(code[i]) : 0;
  rom[gba::kMakerAt] = '0';
  rom[gba::kMakerAt + 1] = '1';
  rom[gba::kFixedAt] = gba::kFixedValue;
  rom[gba::kVersionAt] = 0;
  rom[gba::kComplementAt] = gba::complementOf(rom.data());
  if (!string.empty()) {
    const std::size_t at = stringAt.value_or(bytes - 16);
    std::copy(string.begin(), string.end(), rom.begin() + static_cast<long>(at));
  }
  return rom;
}

struct Setting {
  std::optional<Bytes> rom = {};        // none with an empty slot or open bus only
  std::string kind = {};                // --backup kind; "" for an empty slot
  Bytes contents = {};                  // the chip's, when it has any
  std::map<std::string, Bytes> files = {};  // on the card before the run
  std::string keys = {};
  double maxSeconds = 20;
  std::function<void(sim::GamePak&)> prepare = nullptr;  // faults
  std::function<void(runner::Options&)> options = nullptr;
  std::string watchFor = {};            // a top-screen line: when it first shows (Outcome::shownAt)
};

struct Outcome {
  runner::ExitStatus status;
  std::vector<std::string> top;
  std::vector<std::string> bottom;
  std::string highlighted;              // the bottom's highlighted line (a menu's entry); "" for none
  Bytes chip;                           // the backup chip's contents afterwards
  std::map<std::string, Bytes> files;   // on the card afterwards
  std::string cardDamage;               // fsck.fat's complaints
  std::optional<double> shownAt;        // console seconds
  std::uint64_t erasedSectors = 0;
  std::uint64_t programmedBytes = 0;

  bool says(const std::string& line) const { return std::find(top.begin(), top.end(), line) != top.end(); }
  bool saysPart(const std::string& part) const {
    return std::any_of(top.begin(), top.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::optional<Bytes> file(const std::string& name) const {
    const auto it = files.find(name);
    return it == files.end() ? std::nullopt : std::optional<Bytes>(it->second);
  }
};

inline Outcome runSlotsave(const Setting& s) {
  ScratchDir dir;
  fs::create_directory("card");
  for (const auto& [name, bytes] : s.files) writeBytes(fs::path("card") / name, bytes);
  runner::Options options;
  options.program = runner::Program::Save;
  options.path = "fat:/slotsave.nds";
  if (s.rom) {
    writeBytes("game.gba", *s.rom);
    options.rom = dir.path() / "game.gba";
  }
  if (s.kind.empty()) {
    options.noCart = true;
  } else if (s.contents.empty()) {
    options.backup = s.kind;
  } else {
    writeBytes("old.sav", s.contents);
    options.backup = s.kind + ":" + (dir.path() / "old.sav").string();
  }
  options.storage = dir.path() / "card";
  options.keys = s.keys;
  options.maxSeconds = s.maxSeconds;
  options.date = "2024-05-06 07:08:09";
  if (s.options) s.options(options);

  runner::Session session(options);
  auto* pak = static_cast<sim::GamePak*>(session.console().slot().cartridge());
  if (pak && s.prepare) s.prepare(*pak);
  Outcome o{};
  const sim::RunResult result = session.run([&](sim::Console& console) {
    if (s.watchFor.empty() || o.shownAt) return;
    const auto lines = console.display().lines(sim::Screen::Top);
    if (std::find(lines.begin(), lines.end(), s.watchFor) != lines.end()) {
      o.shownAt = sim::Clock::toSeconds(console.clock().now());
    }
  });
  session.writeOutputs();
  // A run that ends as the line shows, between two looks.
  if (!s.watchFor.empty() && !o.shownAt) {
    const auto lines = session.console().display().lines(sim::Screen::Top);
    if (std::find(lines.begin(), lines.end(), s.watchFor) != lines.end()) o.shownAt = sim::Clock::toSeconds(result.cycles);
  }

  o.status = runner::exitStatusOf(result);
  o.top = session.console().display().lines(sim::Screen::Top);
  o.bottom = session.console().display().lines(sim::Screen::Bottom);
  const std::vector<bool> marked = session.console().display().highlighted(sim::Screen::Bottom);
  for (std::size_t row = 0; row < marked.size() && row < o.bottom.size(); ++row) {
    if (marked[row]) o.highlighted = o.bottom[row];
  }
  if (pak && pak->backup()) o.chip.assign(pak->backup()->contents().begin(), pak->backup()->contents().end());
  // What the card holds: copied back into the directory, less what the program removed (which
  // the copy leaves in place).
  const std::string image = session.imageOf("fat").string();
  const std::string listing = fattest::runTool({"mdir", "-b", "-i", image, "::/"}).output;
  for (const auto& entry : fs::directory_iterator("card")) {
    const std::string name = entry.path().filename().string();
    if (listing.find("::/" + name + "\n") != std::string::npos) o.files[name] = readBytes(entry.path());
  }
  const fattest::ToolResult fsck = fattest::runTool({"fsck.fat", "-n", image});
  if (fsck.status != 0) o.cardDamage = fsck.output;
  if (auto* flash = pak ? dynamic_cast<sim::FlashChip*>(pak->backup()) : nullptr) {
    o.erasedSectors = flash->erasedSectors();
    o.programmedBytes = flash->programmedBytes();
  }
  return o;
}

}  // namespace slotsave_test
