// What the inspection found, for a person (a few aligned lines) or for a program (one JSON object).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dump_facts.h"
#include "problems.h"

namespace inspect {

struct Inspection {
  std::optional<std::filesystem::path> romPath, savePath;
  std::optional<RomFacts> rom;
  std::optional<SaveFacts> save;
  std::vector<Problem> problems;
  bool outGiven = false;                         // --out
  std::vector<std::filesystem::path> written;    // by --out
  std::vector<std::filesystem::path> unchanged;  // by --out: already held those bytes
  std::vector<std::string> skipped;              // by --out, with the reason
  std::optional<std::string> error;              // why --out wrote nothing
  std::string refusalNext;                       // with `error`: what to do about it
  std::string next;                              // nextStep's
};

// What the owner does next, in the owner's words: the DS menu entry to copy with (by its text on
// the DS), that the save cannot be copied, or that the files are ready for an emulator.
std::string nextStep(const Inspection& inspection);

// The plain report in two parts: the facts and problems, printed before any file is written, then
// the files and the "Next:" line.
std::string plainFacts(const Inspection& inspection);
std::string plainOutcome(const Inspection& inspection);
inline std::string plainReport(const Inspection& inspection) {
  return plainFacts(inspection) + plainOutcome(inspection);
}

// One JSON object, indented, with a newline after it: the keys rom, save, problems and next as
// documented; "written", "unchanged" and "skipped" are added with --out, and "error" when it was
// refused. Only report.cpp includes the JSON library, which is most of the compile time of any
// file that does.
std::string jsonReport(const Inspection& inspection);

}  // namespace inspect
