// What the session shows of a run: the report at its end and the progress line while it runs.
#include "session.h"

#include <algorithm>
#include <cstdio>

namespace runner {

namespace fs = std::filesystem;

// A zero keysEndFrame_ means no key script was given. Otherwise the frame reached is compared with
// the script's length. For example, with a script of 600 frames and a limit at frame 3600, the
// result reads "had run out at frame 600, 3000 frames before the limit".
std::string Session::keysAtLimit(std::uint64_t frame) const {
  if (keysEndFrame_ == 0) return "No key script was given.";
  if (frame < keysEndFrame_) {
    return "The key script was still playing: frame " + std::to_string(frame) + " of the " +
           std::to_string(keysEndFrame_) + " it takes.";
  }
  return "The key script had run out at frame " + std::to_string(keysEndFrame_) + ", " +
         std::to_string(frame - keysEndFrame_) + " frames before the limit.";
}

// The highlighted line is marked outside the screen's 32 columns, so that the text alone shows
// what a pick would take.
std::string framedScreen(const sim::Display& display, sim::Screen screen) {
  // The rule's two-space indent plus its corner is three characters, the same width as each row's
  // "> |" or "  |" prefix, so the borders line up.
  const std::string rule = "  +" + std::string(32, '-') + "+\n";
  std::string framed = rule;
  const std::vector<std::string> lines = display.lines(screen);
  const std::vector<bool> highlighted = display.highlighted(screen);
  for (std::size_t row = 0; row < lines.size(); ++row) {
    // Each line is padded with spaces to 32 columns so the right border stands straight.
    // `highlighted` is read with the same row index as `lines`.
    framed += (highlighted[row] ? "> |" : "  |") + lines[row] + std::string(32 - lines[row].size(), ' ') + "|\n";
  }
  return framed + rule;
}

void Session::report(const sim::RunResult& result, std::ostream& out) const {
  const sim::Display& display = console_.display();
  // The top screen is shown first, then the bottom one.
  for (const auto& [title, screen] : {std::pair{"Top screen", sim::Screen::Top}, {"Bottom screen", sim::Screen::Bottom}}) {
    out << title << ":\n" << framedScreen(display, screen);
  }

  // These come from changedFiles: only files that are new or differ from what each card held when
  // it was added.
  const std::vector<StoredFile> stored = storedFiles();
  // "none" means no card was given at all. "nothing written" means cards exist but no file on them
  // changed.
  if (cards_.empty()) out << "Storage: none\n";
  else if (stored.empty()) out << "Storage: nothing written\n";
  for (const StoredFile& f : stored) {
    char written[32];
    // `written` is a packed FAT date and time. Bits 25 and up hold the years since 1980, 21–24 the
    // month, 16–20 the day, 11–15 the hour, 5–10 the minute, and 0–4 the seconds halved. For
    // example, year field 44, month 3, day 15, hour 12, minute 30 and seconds field 10 print as
    // 2024-03-15 12:30:20.
    std::snprintf(written, sizeof written, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (f.written >> 25),
                  f.written >> 21 & 0xF, f.written >> 16 & 0x1F, f.written >> 11 & 0x1F, f.written >> 5 & 0x3F,
                  (f.written & 0x1F) * 2);
    out << "Stored: " << f.path.string() << " (" << f.bytes << " bytes, dated " << written << ")";
    if (f.copiedTo) out << ", copied to " << f.copiedTo->string();
    out << '\n';
  }
  for (const std::string& d : damaged_) out << "Warning: " << d << '\n';
  // Only the time limit and a fault count as cut short. A halt, a return or waiting for keys does
  // not.
  const bool cutShort = result.end == sim::RunEnd::TimeLimit || result.end == sim::RunEnd::Fault;
  // Checks for a changed file named save.tmp on any card, in any directory.
  const bool leftPending = std::any_of(stored.begin(), stored.end(),
                                       [](const StoredFile& f) { return f.path.filename() == "save.tmp"; });
  // The power-cut explanation is given only when the run was cut short and either a card check
  // found damage or a save.tmp was left.
  if (cutShort && (!damaged_.empty() || leftPending)) {
    out << "The run ended while the program wrote to the card. This is what a power cut leaves on a DS: a save.tmp "
           "that is not complete, and clusters that no file owns (lost clusters), which a PC's check of the card "
           "(fsck.fat -a) frees.\n";
  }

  char time[96];
  // Frames are whole frames: the cycle count is divided by the cycles per frame, with the
  // remainder dropped.
  std::snprintf(time, sizeof time, "Console time: %.3f s (%llu frames)\n", sim::Clock::toSeconds(result.cycles),
                static_cast<unsigned long long>(result.cycles / sim::Clock::kCyclesPerFrame));
  out << time;
  switch (result.end) {
    case sim::RunEnd::Halted: out << "The program halted.\n"; break;
    case sim::RunEnd::TimeLimit:
      // keysAtLimit gets the frame the limit was reached at, computed the same way as the frame
      // count above.
      out << "Stopped at the limit of " << options_.maxSeconds << " s of console time; the program had not halted. "
          << keysAtLimit(result.cycles / sim::Clock::kCyclesPerFrame) << '\n';
      break;
    case sim::RunEnd::Returned: out << "The program returned from main, which it never should.\n"; break;
    case sim::RunEnd::Fault: out << "The console stopped the program: " << result.fault << ".\n"; break;
    case sim::RunEnd::WaitingForKeys: {
      // A highlighted line on the lower screen is a menu; otherwise a question or a message held.
      const std::vector<bool> highlighted = display.highlighted(sim::Screen::Bottom);
      // Any highlighted line on the bottom screen is taken as a menu.
      const bool menu = std::find(highlighted.begin(), highlighted.end(), true) != highlighted.end();
      out << "slotsave is waiting " << (menu ? "in its menu" : "for a key") << ": ";
      if (keysEndFrame_ == 0) out << "no key script was given.\n";
      else out << "the key script had run out at frame " << keysEndFrame_ << ".\n";
      break;
    }
  }
}

std::string progressLine(sim::Console& console) {
  const sim::GbaSlot& slot = console.slot();
  const double seconds = sim::Clock::toSeconds(console.clock().now());
  char line[128];
  if (slot.romReads > 0) {
    constexpr std::uint64_t kWindowBytes = 32u << 20;
    // Each counted ROM read stands for two bytes, and the total is capped at the 32 MiB window.
    // For example, 4,194,304 reads give 8 MiB, shown as "8.00 of 32 MiB … ( 25%)".
    const std::uint64_t bytes = std::min(slot.romReads * 2, kWindowBytes);
    // Rounded down, so that 100% means every byte.
    std::snprintf(line, sizeof line, "console time %7.2f s, %5.2f of 32 MiB read from the cartridge (%3llu%%)", seconds,
                  static_cast<double>(bytes) / (1 << 20), static_cast<unsigned long long>(bytes * 100 / kWindowBytes));
  } else {
    // With no ROM reads, the line shows the save's reads instead, in whole KiB, rounded down.
    std::snprintf(line, sizeof line, "console time %7.2f s, %4llu KiB read from the cartridge's save", seconds,
                  static_cast<unsigned long long>(slot.sramReads / 1024));
  }
  return line;
}

}  // namespace runner
