// slotcopy-inspect: judges the files a dump leaves (a ROM window, a save) and makes the files an
// emulator or flasher takes from them.
#include <iostream>
#include <string>
#include <string_view>

#include "command_line.h"
#include "console.h"
#include "inspect.h"
#include "paths.h"

int main(int argc, char** argv) {
  inspect::Console console(argc, argv);
  cli::CommandLine app{
      "Checks a slotcopy dump (a ROM window, a save or both), names anything suspect and writes the "
      "files an emulator takes. The report ends with what to do next. Exit status: 0 no problems, "
      "1 problems found, 2 bad input, or --out refused."};
  app.version("slotcopy-inspect");
  // Taken as text and made paths from UTF-8, which names any file on every system.
  std::optional<std::string> rom, save, out;
  inspect::Request request;
  bool force = false;
  app.option("--rom", rom, "a ROM dump (\"Custom ROM\": the 32 MiB ROM window) or a ROM image",
             {.valueName = "FILE"});
  app.option("--save", save,
             "a save dump (64 KiB or 128 KiB), a save of 512, 8192 or 32768 bytes, or one of these with a "
             "few hundred bytes an emulator added after it",
             {.valueName = "FILE"});
  app.option("--out", out,
             "write <game code>.gba (the ROM cut to its real size) and .sav (the save at "
             "the size an emulator expects) in this folder; a file already there with the same bytes is left as it is",
             {.valueName = "DIR"});
  app.flag("--replace", request.replace, "let --out replace files that hold other bytes");
  app.flag("--write-suspect-save", request.writeSuspectSave,
           "let --out write a .sav that a problem makes wrong (too small, blank, banks equal)");
  app.flag("--cut-trailer", request.cutTrailer,
           "let --out write a save that has bytes after it (an emulator's) without them");
  app.flag("--json", request.json, "print one JSON object instead of the plain report");
  // Once it did the work of two of the flags above; said so, rather than "not expected".
  app.flag("--force", force, "(gone: give --replace or --write-suspect-save)");

  std::string refusal;
  switch (app.parse(console.argc(), console.argv())) {
    case cli::CommandLine::Parsed::Ok:
      if (force) refusal = "--force is gone: give --replace to replace files, --write-suspect-save to write a suspect save";
      break;
    case cli::CommandLine::Parsed::HelpShown: return 0;
    case cli::CommandLine::Parsed::Refused: refusal = app.error() + " (see --help)"; break;
  }
  if (!refusal.empty()) {
    std::cerr << "slotcopy-inspect: " << refusal << '\n';
    // The options could not be read, but one of them may still have asked for JSON.
    for (int i = 1; i < console.argc(); ++i) {
      if (std::string_view(console.argv()[i]) == "--json") {
        std::cout << inspect::jsonError(refusal);
        break;
      }
    }
    return inspect::kBadInput;
  }
  if (rom) request.rom = inspect::pathFromUtf8(*rom);
  if (save) request.save = inspect::pathFromUtf8(*save);
  if (out) request.out = inspect::pathFromUtf8(*out);
  return inspect::run(request, std::cout, std::cerr);
}
