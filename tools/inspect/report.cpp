/*
 * Renders an Inspection as aligned text for a person or as one JSON object for a program. nextStep
 * reads the refusal, the problems and what --out did to choose the single next-step sentence. The
 * caller keeps that sentence in inspection.next, which plainOutcome and jsonReport print. The
 * plain report is split into plainFacts and plainOutcome, so the facts and problems can be shown
 * before any file is written. The helpers in the unnamed namespace format byte counts, aligned
 * labels and quoted menu entries.
 */
#include "report.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "inspect.h"
#include "paths.h"

namespace inspect {

namespace {

// A binary unit is added only when it divides the count exactly, MiB before KiB. For example,
// 131072 gives "131072 bytes (128 KiB)", 1048576 gives "(1 MiB)", and 1000 gets no unit.
std::string amount(std::uint64_t bytes) {
  std::string text = std::to_string(bytes) + " bytes";
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
    text += " (" + std::to_string(bytes >> 20) + " MiB)";
  } else if (bytes >= 1024 && bytes % 1024 == 0) {
    text += " (" + std::to_string(bytes >> 10) + " KiB)";
  }
  return text;
}

// "label      value", the values of a block lined up.
void line(std::ostringstream& out, const std::string& label, const std::string& value) {
  // A label of 16 characters or more still gets one space, so its value is pushed out of line
  // rather than run into the label.
  constexpr std::size_t kLabelWidth = 16;
  out << "  " << label << std::string(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ') << value
      << '\n';
}

// Empty header text shows as "(none)", so no line ends on blank space.
std::string orNone(const std::string& text) { return text.empty() ? "(none)" : text; }

// 131072 as "131,072", as a person reads it in a sentence.
std::string withCommas(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Inserting from the right leaves the positions still to come unchanged. For example, 1234567
  // takes a comma at 4 and then at 1, giving 1,234,567, while three digits or fewer get none.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string saveFileSize(const SaveFacts& save) {
  // Without a trailer the file is the save. Otherwise both sizes are spelled out, e.g. "131088
  // bytes: a 131,072-byte save plus 16 bytes".
  if (save.trailer == 0) return amount(save.size);
  return std::to_string(save.size) + " bytes: a " + withCommas(save.saveSize()) + "-byte save plus " +
         std::to_string(save.trailer) + " bytes";
}

std::string quoted(std::string_view entry) { return "\"" + std::string(entry) + "\""; }

}  // namespace

// The first rule that applies wins, in this order: a refusal, the first problem carrying its own
// advice, then what is missing from the inputs or the run.
std::string nextStep(const Inspection& inspection) {
  if (inspection.error) return inspection.refusalNext;
  for (const Problem& p : inspection.problems) {
    if (!p.next.empty()) return p.next;
  }
  // Files left unchanged count as ready, since they already hold the bytes that would have been
  // written.
  const bool filesReady = !inspection.written.empty() || !inspection.unchanged.empty();
  // With no save, the declared kind decides: a kind some entry copies is named with that entry,
  // and any other kind gets the "nothing more to copy" sentence.
  if (!inspection.save) {
    const SaveType type = inspection.rom ? inspection.rom->save.type : SaveType::Unknown;
    if (!menuEntryFor(type).empty()) {
      return "copy the save with " + quoted(menuEntryFor(type)) + ", then give that file here with --save.";
    }
    return std::string("nothing more to copy: the game names no kind of save, so it may have none.") +
           (filesReady ? " The game is ready for an emulator: files written." : "");
  }
  // With a trailer, --out given and something skipped, --cut-trailer is offered, naming the
  // trailer's byte count.
  if (inspection.save->trailer > 0 && inspection.outGiven && !inspection.skipped.empty()) {
    return "give --cut-trailer to write the save without the " + std::to_string(inspection.save->trailer) +
           " bytes after it.";
  }
  if (!inspection.outGiven) return "give --out and a folder name to write the files an emulator takes.";
  if (filesReady) return "ready for an emulator: files written.";
  return "nothing was written: see the lines above.";
}

std::string plainFacts(const Inspection& inspection) {
  std::ostringstream out;
  if (inspection.rom) {
    const RomFacts& rom = *inspection.rom;
    // romPath is dereferenced whenever rom is set, and savePath likewise below, so a caller
    // filling either fact must fill its path as well.
    out << "ROM  " << utf8(*inspection.romPath) << '\n';
    line(out, "file size", amount(rom.size));
    // For an empty slot the header fields are left out, as they would describe open bus.
    if (rom.emptySlot) {
      line(out, "ROM size", "0 bytes (an empty slot)");
    } else {
      line(out, "title", orNone(rom.header.title));
      line(out, "game code", orNone(rom.header.gameCode));
      line(out, "maker", orNone(rom.header.maker));
      line(out, "version", std::to_string(rom.header.version));
      line(out, "header", rom.header.ok ? "ok" : "bad (fixed byte or complement check)");
      line(out, "ROM size", amount(rom.romSize));
      // A save string found in the ROM follows the kind in parentheses.
      line(out, "save type",
           std::string(nameOf(rom.save.type)) + (rom.save.string ? " (" + *rom.save.string + ")" : ""));
    }
  }
  if (inspection.save) {
    const SaveFacts& save = *inspection.save;
    out << "Save " << utf8(*inspection.savePath) << '\n';
    line(out, "file size", saveFileSize(save));
    line(out, "blank", save.blank ? "yes" : "no");
    line(out, "emulator size", save.emulatorSize ? amount(*save.emulatorSize) : "none (not this game's save)");
  }
  // What is wrong comes before what was written, so that no one takes a file without reading it.
  if (inspection.problems.empty()) {
    out << "No problems found.\n";
  } else {
    out << "Problems:\n";
    // Only codes and messages are listed here; each problem's advice reaches the reader through
    // the single Next: line.
    for (const Problem& p : inspection.problems) out << "  " << p.code << ": " << p.message << '\n';
  }
  return out.str();
}

std::string plainOutcome(const Inspection& inspection) {
  std::ostringstream out;
  // Written, unchanged and skipped files come first, then any refusal, and the Next: line always
  // comes last.
  for (const auto& file : inspection.written) out << "Wrote " << utf8(file) << '\n';
  for (const auto& file : inspection.unchanged) out << "Left as it was, as it holds these bytes already: " << utf8(file) << '\n';
  for (const std::string& why : inspection.skipped) out << why << '\n';
  if (inspection.error) out << "Nothing written: " << *inspection.error << '\n';
  out << "Next: " << inspection.next << '\n';
  return out.str();
}

// Unlike the plain report, the rom object lists the header fields even for an empty slot. Absent
// optional values become JSON null.
std::string jsonReport(const Inspection& inspection) {
  nlohmann::json report = nlohmann::json::object();
  if (inspection.rom) {
    const RomFacts& rom = *inspection.rom;
    report["rom"] = {
        {"file", utf8(*inspection.romPath)},
        {"size", rom.size},
        {"title", rom.header.title},
        {"game_code", rom.header.gameCode},
        {"maker", rom.header.maker},
        {"version", rom.header.version},
        {"header_ok", rom.header.ok},
        {"rom_size", rom.romSize},
        {"save_type", nameOf(rom.save.type)},
        {"save_string", rom.save.string ? nlohmann::json(*rom.save.string) : nlohmann::json(nullptr)},
    };
  }
  if (inspection.save) {
    const SaveFacts& save = *inspection.save;
    report["save"] = {
        {"file", utf8(*inspection.savePath)},
        {"size", save.size},
        {"trailer", save.trailer},
        {"blank", save.blank},
        {"emulator_size", save.emulatorSize ? nlohmann::json(*save.emulatorSize) : nlohmann::json(nullptr)},
    };
  }
  report["problems"] = nlohmann::json::array();
  for (const Problem& p : inspection.problems) report["problems"].push_back({{"code", p.code}, {"message", p.message}});
  // Without --out, the written, unchanged and skipped keys are left out entirely rather than left
  // empty, so a reader can tell that no output was asked for.
  if (inspection.outGiven) {
    report["written"] = nlohmann::json::array();
    for (const auto& file : inspection.written) report["written"].push_back(utf8(file));
    report["unchanged"] = nlohmann::json::array();
    for (const auto& file : inspection.unchanged) report["unchanged"].push_back(utf8(file));
    report["skipped"] = inspection.skipped;
  }
  if (inspection.error) report["error"] = *inspection.error;
  report["next"] = inspection.next;
  return report.dump(2) + '\n';
}

// An object holding only the error key, indented and ended with a newline like jsonReport's
// output.
std::string jsonError(std::string_view message) { return nlohmann::json{{"error", message}}.dump(2) + '\n'; }

}  // namespace inspect
