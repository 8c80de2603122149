// slotcopy-sim: runs slotcopy's own main on the simulated console.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "command_line.h"
#include "demo.h"
#include "session.h"
#include "sim/cartridge_loader.h"

namespace {

// What --help ends with: each program's menu as the keys reach it, and what the exit status says.
constexpr const char* kHelpFooter =
    "slotcopy's menu (--program copy), first entry highlighted at the start (--keys):\n"
    "  a                  \"32Kbyte SRAM/FRAM\" (writes 64 KiB)\n"
    "  down a             \"64Kbyte Flash\"\n"
    "  down down a        \"128Kbyte Flash\"\n"
    "  down down down a   \"Custom ROM\" (the 32 MiB ROM window)\n"
    "A second A starts the copy; one still held from the pick starts it at once.\n"
    "\n"
    "slotsave's menu (--program save), first entry highlighted at the start:\n"
    "  a                  \"Back up the save\" (CODE.sav)\n"
    "  down a             \"Copy the game\" (CODE.gba)\n"
    "  down down a        \"Restore CODE.sav\": after its backup, a fresh A writes, B cancels\n"
    "  down down down a   \"Pick the save kind\": a kind, then back up or restore, B goes back\n"
    "After an action the highlight stays on its entry. After one that wrote nothing (a refusal,\n"
    "a failure, a file already there), the first key only brings the menu back.\n"
    "\n"
    "Exit status: 0 the program halted; 1 it returned from main, which it never should; 2 bad arguments\n"
    "or unreadable input; 3 the time limit came first; 4 an output could not be written; 5 the console\n"
    "stopped the program (stack overflow, no memory, an access where nothing answers); 6 slotsave waits\n"
    "in its menu (or for a key) once the key script is over.\n";

// One line on stderr, overwritten as the run goes on.
void showProgress(sim::Console& console) {
  // The leading carriage return moves back to the start of the line, so each call overwrites the
  // last one. The flush makes the line appear at once.
  std::fprintf(stderr, "\r%s", runner::progressLine(console).c_str());
  std::fflush(stderr);
}

// --demo brings its own cartridge, card and keys: any other option would be silently ignored.
void refuseOptionsBesideDemo(const cli::CommandLine& commandLine) {
  // Collects every option given besides --demo, joined by commas. For example, --rom and --keys
  // give "--rom, --keys", so the error names them all at once.
  std::string given;
  for (const std::string& name : commandLine.given()) {
    if (name != "--demo") given += (given.empty() ? "" : ", ") + name;
  }
  if (!given.empty()) {
    throw runner::UsageError("--demo runs its own cartridge, card and keys, and takes no other option: leave out " +
                             given);
  }
}

}  // namespace

// After parsing, either the demonstration runs, or a session runs, writes its outputs and reports.
// The result, or the kind of error thrown, decides the exit status listed in the help footer.
int main(int argc, char** argv) {
  cli::CommandLine app{
      "Runs slotcopy (or slotsave, --program save) on a simulated DS: a cartridge in the GBA slot, storage on FAT card images or host directories, "
      "keys from a script. With no options it runs the demonstration."};
  app.footer(kHelpFooter);
  app.version("slotcopy-sim");
  runner::Options options;
  bool demo = false;
  std::string program = "copy";
  // "restore" is accepted alongside "copy" and "save", and is mapped to slotsave below.
  app.option("--program", program,
             "the DS program to run: copy (slotcopy) or save (slotsave); restore, slotsave's former name, "
             "runs slotsave too",
             {.valueName = "NAME", .oneOf = {"copy", "save", "restore"}, .showDefault = true});
  app.option("--rom", options.rom, "the cartridge's ROM image (up to 32 MiB)",
             {.valueName = "FILE", .existingFile = true});
  app.option("--backup", options.backup,
             "the backup chip: " + sim::backupKindList() +
                 ", with :FILE for its contents (default: erased); FILE is only read, and an SRAM's may be the "
                 "program's own 64 KiB dump when its halves are equal",
             {.valueName = "KIND[:FILE]"});
  app.option("--flaky", options.flaky,
             "a dirty contact on one byte of the save (its offset in the save file) or of the ROM: its PASS-th "
             "read (default: the first) comes back with a bit wrong",
             {.valueName = "save|rom:OFFSET[:PASS]"});
  // Kept as text while parsing and turned into the console's serving mode once parsing succeeds.
  std::string arm7 = "in-time";
  app.option("--arm7", arm7,
             "how the ARM7 serves the GBA-slot transfers slotsave asks of it (EEPROM): in-time; never (a hung "
             "ARM7); late (takes each request just as the ARM9 gives up on it, and makes its transfer after)",
             {.valueName = "WHEN", .oneOf = {"in-time", "never", "late"}, .showDefault = true});
  app.flag("--no-cart", options.noCart, "an empty slot");
  app.option("--card", options.card,
             "the flash cartridge's card (\"fat\"): a FAT disk image, with or without a partition table, "
             "written in place",
             {.valueName = "IMAGE"});
  app.option("--storage", options.storage,
             "the flash cartridge's card as a directory: its files go onto a fresh card, and what the run "
             "writes comes back into it (links are left out and never written through)",
             {.valueName = "DIR"});
  app.option("--card-size", options.cardSize,
             "bytes of the fresh card for --storage (K, M, G suffixes; default: 64M or the files plus room)",
             {.valueName = "SIZE", .sizeSuffixes = true});
  app.option("--dsi-sd", options.dsiSd,
             "the console's own SD card (\"sd\"), a directory or a disk image as above; runs in DSi mode",
             {.valueName = "DIR|IMAGE"});
  app.option("--backup-out", options.backupOut, "write the backup chip's contents here after the run",
             {.valueName = "FILE"});
  app.option("--path", options.path, "the program's own path, as a loader passes it (default: " + options.path + ")",
             {.valueName = "PATH"});
  app.option("--keys", options.keys,
             "keys from power-on: a b select start right left up down r l (3 frames, then 3 up), KEY:N "
             "(N frames), N (wait N frames), joined with + for several at once",
             {.valueName = "SCRIPT"});
  app.option("--max-seconds", options.maxSeconds, "limit in console time (default: 60)", {.valueName = "N"});
  app.option("--screens", options.screens, "write top.png, bottom.png, top.txt, bottom.txt here",
             {.valueName = "DIR"});
  app.option("--trace", options.trace,
             "write every bus access here, one a line under a header naming the columns (a ROM dump: about "
             "520 MB)",
             {.valueName = "FILE"});
  app.option("--date", options.date,
             "the DS clock's date and time at power-on, which dates the files written (default: the host's "
             "local time)",
             {.valueName = "DATE (YYYY-MM-DD[ HH:MM[:SS]])"});
  app.flag("--demo", demo, "run the demonstration (takes no other option)");

  // --help and --version end here with status 0. A refused command line prints the parser's error
  // and returns the bad-input status.
  switch (app.parse(argc, argv)) {
    case cli::CommandLine::Parsed::Ok: break;
    case cli::CommandLine::Parsed::HelpShown: return 0;
    case cli::CommandLine::Parsed::Refused:
      std::cerr << "slotcopy-sim: " << app.error() << " (see --help)\n";
      return runner::kBadInput;
  }

  // From here on, a UsageError or OutputError thrown anywhere becomes a message on stderr and its
  // exit status.
  try {
    // Anything but "copy" (that is, "save" or "restore") runs slotsave.
    options.program = program == "copy" ? runner::Program::Copy : runner::Program::Save;
    using Serving = sim::Console::Arm7Serving;
    // Any value other than "never" or "late" gives in-time serving. The option's allowed values
    // leave "in-time" as the only other one.
    options.arm7 = arm7 == "never" ? Serving::Never : arm7 == "late" ? Serving::Late : Serving::InTime;
    // "restore" still runs slotsave, with a notice to use the current name.
    if (program == "restore") {
      std::cerr << "slotcopy-sim: slotrestore is now slotsave: --program restore runs it; say --program save\n";
    }
    // The demo check comes before the run, so --demo with any other option is refused rather than
    // having those options ignored.
    if (demo) refuseOptionsBesideDemo(app);
    // argc of 1 means no arguments at all, which also runs the demonstration. Its return value is
    // the exit status.
    if (demo || argc == 1) return runner::runDemo(std::filesystem::temp_directory_path(), std::cout, std::cerr);

    runner::Session session(options);
    // A run without storage still goes ahead; the warning only says what the program will show.
    if (!session.hasStorage()) {
      std::cerr << "slotcopy-sim: no --card, --storage or --dsi-sd: the program has no card, and can only say "
                   "\"Unable to init FAT.\"\n";
    }
    // Progress is drawn only when stderr is a terminal. Otherwise an empty callback is passed, so
    // redirected output gets no carriage-return lines.
    const bool terminal = isatty(STDERR_FILENO);
    const sim::RunResult result = session.run(terminal ? showProgress : std::function<void(sim::Console&)>{});
    if (terminal) {
      showProgress(session.console());  // where the run ended, which the last report may not have reached
      // Ends the progress line so what follows starts on a line of its own.
      std::fputs("\n", stderr);
    }
    // Outputs are written before the report. An OutputError here leaves with its status before any
    // report is printed.
    session.writeOutputs();
    // The report's warnings about damaged cards are the only ones: said once, on the report.
    session.report(result, std::cout);
    // The run's end decides the status, from 0 for a halt up to 6 for waiting on keys.
    return runner::exitStatusOf(result);
  } catch (const runner::OutputError& e) {
    std::cerr << "slotcopy-sim: " << e.what() << '\n';
    return runner::kOutputFailed;
  } catch (const runner::UsageError& e) {
    std::cerr << "slotcopy-sim: " << e.what() << '\n';
    return runner::kBadInput;
  }
}
