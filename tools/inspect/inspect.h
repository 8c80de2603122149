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
  bool replace = false;           // let --out replace files that hold other bytes
  bool writeSuspectSave = false;  // let --out write a .sav that a problem makes wrong
  bool cutTrailer = false;        // let --out write a save without the bytes an emulator added after it
  bool json = false;
};

enum ExitStatus { kNoProblems = 0, kProblems = 1, kBadInput = 2 };

// The report goes to `out`, and ends with a "Next:" line. Input that cannot be judged is one
// line on `err` with nothing on `out`, unless --json asked for JSON there: then {"error": the
// same line}. Once the files are judged, the report is printed whatever happens to the files;
// an --out that is refused or fails adds its line on `err`, and its "error" to the JSON.
ExitStatus run(const Request& request, std::ostream& out, std::ostream& err);

// {"error": message} as one indented JSON object and a newline.
std::string jsonError(std::string_view message);

}  // namespace inspect
