// slotcopy-sim: runs slotcopy's own main on the simulated console.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "demo.h"
#include "session.h"

namespace {

// One line on stderr, overwritten as the run goes on.
void showProgress(sim::Console& console) {
  const sim::GbaSlot& slot = console.slot();
  const double mib = static_cast<double>(slot.romReads * 2 + slot.sramReads) / (1 << 20);
  std::fprintf(stderr, "\rconsole time %7.2f s, %8.2f MiB read from the cartridge", sim::Clock::toSeconds(console.clock().now()),
               mib);
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs slotcopy on a simulated DS: a cartridge in the GBA slot, storage on FAT card images or host directories, "
               "keys from a script. With no options it runs the demonstration."};
  runner::Options options;
  bool demo = false;
  std::string program = "copy";
  app.add_option("--program", program, "the DS program to run: copy (slotcopy) or restore (slotrestore)")
      ->check(CLI::IsMember({"copy", "restore"}))
      ->capture_default_str();
  app.add_option("--rom", options.rom, "the cartridge's ROM image (up to 32 MiB)")->check(CLI::ExistingFile);
  app.add_option("--backup", options.backup,
                 "the backup chip: sram, fram, flash64k, flash128k, flash64k-atmel, flash64k-sst, flash64k-macronix, "
                 "flash128k-macronix, eeprom or none, with :FILE for its contents (default: erased); FILE is only read");
  app.add_flag("--no-cart", options.noCart, "an empty slot");
  app.add_option("--card", options.card,
                 "the flash cartridge's card (\"fat\"): a FAT disk image, with or without a partition table, "
                 "written in place");
  app.add_option("--storage", options.storage,
                 "the flash cartridge's card as a directory: its files go onto a fresh card, and what the run "
                 "writes comes back into it (links are left out and never written through)");
  app.add_option("--card-size", options.cardSize,
                 "bytes of the fresh card for --storage (K, M, G suffixes; default: 64M or the files plus room)")
      ->transform(CLI::AsSizeValue(false));
  app.add_option("--dsi-sd", options.dsiSd,
                 "the console's own SD card (\"sd\"), a directory or a disk image as above; runs in DSi mode");
  app.add_option("--backup-out", options.backupOut, "write the backup chip's contents here after the run");
  app.add_option("--path", options.path, "the program's own path, as a loader passes it")->capture_default_str();
  app.add_option("--keys", options.keys,
                 "keys from power-on: a b select start right left up down r l (3 frames, then 3 up), KEY:N "
                 "(N frames), N (wait N frames), joined with + for several at once");
  app.add_option("--max-seconds", options.maxSeconds, "limit in console time")->capture_default_str();
  app.add_option("--screens", options.screens, "write top.png, bottom.png, top.txt, bottom.txt here");
  app.add_option("--trace", options.trace, "write every bus access here");
  app.add_flag("--demo", demo, "run the demonstration");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "slotcopy-sim: " << e.what() << " (see --help)\n";
    return runner::kBadInput;
  }

  try {
    options.program = program == "restore" ? runner::Program::Restore : runner::Program::Copy;
    if (demo || argc == 1) return runner::runDemo(std::filesystem::temp_directory_path(), std::cout, std::cerr);

    runner::Session session(options);
    const bool terminal = isatty(STDERR_FILENO);
    const sim::RunResult result = session.run(terminal ? showProgress : std::function<void(sim::Console&)>{});
    if (terminal) std::fputs("\n", stderr);
    session.writeOutputs();
    session.report(result, std::cout);
    for (const std::string& damage : session.damagedCards()) std::cerr << "slotcopy-sim: " << damage << '\n';
    return runner::exitStatusOf(result);
  } catch (const runner::OutputError& e) {
    std::cerr << "slotcopy-sim: " << e.what() << '\n';
    return runner::kOutputFailed;
  } catch (const runner::UsageError& e) {
    std::cerr << "slotcopy-sim: " << e.what() << '\n';
    return runner::kBadInput;
  }
}
