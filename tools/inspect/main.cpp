// slotcopy-inspect: judges the files a dump leaves (a ROM window, a save) and makes the files an
// emulator or flasher takes from them.
#include <iostream>
#include <string>
#include <string_view>

#include "command_line.h"
#include "inspect.h"

int main(int argc, char** argv) {
  cli::CommandLine app{
      "Checks a slotcopy dump (a ROM window, a save or both), names anything suspect and writes the "
      "files an emulator takes. Exit status: 0 no problems, 1 problems found, 2 bad input."};
  inspect::Request request;
  app.option("--rom", request.rom, "a ROM dump (\"Custom ROM\": the 32 MiB ROM window) or a ROM image",
             {.valueName = "FILE"});
  app.option("--save", request.save, "a save dump (64 KiB or 128 KiB) or a save of 512, 8192 or 32768 bytes",
             {.valueName = "FILE"});
  app.option("--out", request.out,
             "write <game code>.gba (the ROM cut to its real size) and .sav (the save at "
             "the size an emulator expects) in this directory",
             {.valueName = "DIR"});
  app.flag("--force", request.force,
           "let --out replace existing files, and write a .sav that a problem makes wrong (too small, blank, "
           "banks equal)");
  app.flag("--json", request.json, "print one JSON object instead of the plain report");

  switch (app.parse(argc, argv)) {
    case cli::CommandLine::Parsed::Ok: break;
    case cli::CommandLine::Parsed::HelpShown: return 0;
    case cli::CommandLine::Parsed::Refused: {
      const std::string message = app.error() + " (see --help)";
      std::cerr << "slotcopy-inspect: " << message << '\n';
      // The options could not be read, but one of them may still have asked for JSON.
      for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--json") {
          std::cout << inspect::jsonError(message);
          break;
        }
      }
      return inspect::kBadInput;
    }
  }
  return inspect::run(request, std::cout, std::cerr);
}
