#include "report.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "inspect.h"

namespace inspect {

namespace {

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
  constexpr std::size_t kLabelWidth = 16;
  out << "  " << label << std::string(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ') << value
      << '\n';
}

std::string orNone(const std::string& text) { return text.empty() ? "(none)" : text; }

}  // namespace

std::string plainReport(const Inspection& inspection) {
  std::ostringstream out;
  if (inspection.rom) {
    const RomFacts& rom = *inspection.rom;
    out << "ROM  " << inspection.romPath->string() << '\n';
    line(out, "file size", amount(rom.size));
    if (rom.emptySlot) {
      line(out, "ROM size", "0 bytes (an empty slot)");
    } else {
      line(out, "title", orNone(rom.header.title));
      line(out, "game code", orNone(rom.header.gameCode));
      line(out, "maker", orNone(rom.header.maker));
      line(out, "version", std::to_string(rom.header.version));
      line(out, "header", rom.header.ok ? "ok" : "bad (fixed byte or complement check)");
      line(out, "ROM size", amount(rom.romSize));
      line(out, "save type",
           std::string(nameOf(rom.save.type)) + (rom.save.string ? " (" + *rom.save.string + ")" : ""));
    }
  }
  if (inspection.save) {
    const SaveFacts& save = *inspection.save;
    out << "Save " << inspection.savePath->string() << '\n';
    line(out, "file size", amount(save.size));
    line(out, "blank", save.blank ? "yes" : "no");
    line(out, "emulator size", save.emulatorSize ? amount(*save.emulatorSize) : "none (not this game's save)");
  }
  // What is wrong comes before what was written, so that no one takes a file without reading it.
  if (inspection.problems.empty()) {
    out << "No problems found.\n";
  } else {
    out << "Problems:\n";
    for (const Problem& p : inspection.problems) out << "  " << p.code << ": " << p.message << '\n';
  }
  for (const auto& file : inspection.written) out << "Wrote " << file.string() << '\n';
  for (const std::string& why : inspection.skipped) out << why << '\n';
  return out.str();
}

std::string jsonReport(const Inspection& inspection) {
  nlohmann::json report = nlohmann::json::object();
  if (inspection.rom) {
    const RomFacts& rom = *inspection.rom;
    report["rom"] = {
        {"file", inspection.romPath->string()},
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
        {"file", inspection.savePath->string()},
        {"size", save.size},
        {"blank", save.blank},
        {"emulator_size", save.emulatorSize ? nlohmann::json(*save.emulatorSize) : nlohmann::json(nullptr)},
    };
  }
  report["problems"] = nlohmann::json::array();
  for (const Problem& p : inspection.problems) report["problems"].push_back({{"code", p.code}, {"message", p.message}});
  if (!inspection.written.empty() || !inspection.skipped.empty()) {
    report["written"] = nlohmann::json::array();
    for (const auto& file : inspection.written) report["written"].push_back(file.string());
    report["skipped"] = inspection.skipped;
  }
  return report.dump(2) + '\n';
}

std::string jsonError(std::string_view message) { return nlohmann::json{{"error", message}}.dump(2) + '\n'; }

}  // namespace inspect
