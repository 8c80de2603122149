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
  std::vector<std::filesystem::path> written;  // by --out
  std::vector<std::string> skipped;            // by --out, with the reason
};

std::string plainReport(const Inspection& inspection);

// One JSON object, indented, with a newline after it: the keys rom, save and problems as
// documented; "written" and "skipped" are added with --out. Only report.cpp includes the JSON
// library, which is most of the compile time of any file that does.
std::string jsonReport(const Inspection& inspection);

}  // namespace inspect
