// slotsave's two long reads of the ROM, in console time, against what the bus alone needs.
//
// identify: a ROM whose save string sits in its very last bytes, from power-on to the menu.
// The bus alone needs a 6-cycle read per halfword of the ROM (`bus_s`); `rom_reads` counts the
// ROM's halfwords the program read, as a share of the ROM (1.0: once). The goal for 16 MiB is
// at most 2 s.
//
// copy_game: "Copy the game" of a 32 MiB ROM, from the key to "Done. Read back and verified.":
// the ROM read at the safe timing (10 cycles a halfword) once to write the file and once more
// to compare it with the file read back. `bus_s` is those two reads on the bus alone; the rest
// is the card.
#include <benchmark/benchmark.h>

#include <string>

#include "sim/display.h"
#include "slotsave_run.h"

namespace {

using slotsave_test::Bytes;

constexpr double kHalfwordsPerByte = 0.5;

struct Measured {
  bool done = false;
  double seconds = 0;
  std::uint64_t romReads = 0;
};

// The run until a top-screen line whose start is `first` shows; console time then.
Measured runUntil(const runner::Options& options, const std::string& first, std::uint64_t romReadsFrom = 0) {
  runner::Session session(options);
  sim::Console& console = session.console();
  Measured m;
  console.setProgressHook(
      [&] {
        if (m.done) return;
        for (const std::string& line : console.display().lines(sim::Screen::Top)) {
          if (line.rfind(first, 0) != 0) continue;
          m.done = true;
          m.seconds = sim::Clock::toSeconds(console.clock().now());
          m.romReads = console.slot().romReads - romReadsFrom;
          console.clock().setLimit(console.clock().now());
          return;
        }
      },
      sim::Clock::kBusHz / 1000);
  session.run();
  return m;
}

void identify(benchmark::State& state) {
  const auto romBytes = static_cast<std::size_t>(state.range(0)) << 20;
  ScratchDir dir;
  writeBytes("game.gba", slotsave_test::makeRom(romBytes, "IDEN", "FLASH1M_V103", romBytes - 12));
  std::filesystem::create_directory("card");
  Measured m;
  for (auto _ : state) {
    runner::Options options;
    options.program = runner::Program::Save;
    options.rom = dir.path() / "game.gba";
    options.backup = "flash128k";
    options.storage = dir.path() / "card";
    m = runUntil(options, "Save: 128Kbyte Flash");
    if (!m.done) state.SkipWithError("the cartridge was not identified");
  }
  state.counters["console_s"] = m.seconds;
  state.counters["bus_s"] = static_cast<double>(romBytes) * kHalfwordsPerByte * 6 / sim::Clock::kBusHz;
  state.counters["rom_reads"] = static_cast<double>(m.romReads) / (static_cast<double>(romBytes) * kHalfwordsPerByte);
}

void copyGame(benchmark::State& state) {
  constexpr std::size_t kRom = 32u << 20;
  ScratchDir dir;
  writeBytes("game.gba", slotsave_test::makeRom(kRom, "COPY", "SRAM_V113", 0x1000));
  Measured identified, copied;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all("card");
    std::filesystem::create_directory("card");
    state.ResumeTiming();
    runner::Options options;
    options.program = runner::Program::Save;
    options.rom = dir.path() / "game.gba";
    options.backup = "sram";
    options.storage = dir.path() / "card";
    options.cardSize = 128u << 20;
    identified = runUntil(options, "Save: 32Kbyte SRAM/FRAM");
    options.keys = "down a";
    copied = runUntil(options, "Done. Read back and verified.");
    if (!copied.done) state.SkipWithError("the copy did not complete");
  }
  state.counters["console_s"] = copied.seconds - identified.seconds;
  state.counters["bus_s"] = 2.0 * kRom * kHalfwordsPerByte * 10 / sim::Clock::kBusHz;
}

}  // namespace

BENCHMARK(identify)->Arg(4)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(copyGame)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
