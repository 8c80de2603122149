// One run of slotcopy-inspect, as its options describe it, with its exit status; the command's
// main only parses the options, so tests run the whole thing in the process too.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace inspect {

struct Request {
  std::optional<std::filesystem::path> rom;
  std::optional<std::filesystem::path> save;
  std::optional<std::filesystem::path> out;  // write the emulator-ready files here
  bool force = false;                        // let --out replace existing files
  bool json = false;
};

enum ExitStatus { kNoProblems = 0, kProblems = 1, kBadInput = 2 };

// The report goes to `out`; bad input is one line on `err` and nothing written, with nothing on
// `out` either unless --json asked for JSON there: then {"error": the same line}.
ExitStatus run(const Request& request, std::ostream& out, std::ostream& err);

// {"error": message} as one indented JSON object and a newline.
std::string jsonError(std::string_view message);

}  // namespace inspect
