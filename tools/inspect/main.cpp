// slotcopy-inspect: judges the files a dump leaves (a ROM window, a save) and makes the files an
// emulator or flasher takes from them.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <string_view>

#include "inspect.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Checks a slotcopy dump (a ROM window, a save or both), names anything suspect and writes the "
      "files an emulator takes. Exit status: 0 no problems, 1 problems found, 2 bad input."};
  inspect::Request request;
  app.add_option("--rom", request.rom, "a ROM dump (\"Custom ROM\": the 32 MiB ROM window) or a ROM image")
      ->option_text("FILE");
  app.add_option("--save", request.save, "a save dump (64 KiB or 128 KiB) or a save of 512, 8192 or 32768 bytes")
      ->option_text("FILE");
  app.add_option("--out", request.out,
                 "write <game code>.gba (the ROM cut to its real size) and .sav (the save at "
                 "the size an emulator expects) in this directory")
      ->option_text("DIR");
  app.add_flag("--force", request.force,
               "let --out replace existing files, and write a .sav that a problem makes wrong (too small, blank, "
               "banks equal)");
  app.add_flag("--json", request.json, "print one JSON object instead of the plain report");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    const std::string message = std::string(e.what()) + " (see --help)";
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
  return inspect::run(request, std::cout, std::cerr);
}
