// The dumps as the runner makes them (slotcopy-sim without the process around it): a cartridge
// from a file, a fresh card for a storage directory, the keys from power-on, the files copied
// back. Beside them a plain copy of a 32 MiB file, and the console waiting 600 s for A.
// `console_s` is how long the same run takes a DS (console time, slowest slot timings).
// The whole process against cp is bench/rom_dump_vs_cp.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ds.h"
#include "dump.h"
#include "scratch_dir.h"
#include "session.h"
#include "sim/console.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRomBytes = 32u << 20;
constexpr std::size_t kChunk = 128 * 1024;

// One run of the runner per iteration, each on a fresh card; save.sav is taken away between
// them so that every run copies a new file back, as the first run into a directory does.
void runnerDump(benchmark::State& state, const runner::Options& options, std::size_t savedBytes) {
  double consoleSeconds = 0;
  for (auto _ : state) {
    runner::Session session(options);
    const sim::RunResult result = session.run();
    session.writeOutputs();
    consoleSeconds = sim::Clock::toSeconds(result.cycles);
    state.PauseTiming();
    std::error_code ec;
    if (result.end != sim::RunEnd::Halted || fs::file_size(*options.storage / "save.sav", ec) != savedBytes) {
      state.SkipWithError("the dump did not complete");
      break;
    }
    fs::remove(*options.storage / "save.sav");
    state.ResumeTiming();
  }
  state.counters["console_s"] = consoleSeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * savedBytes));
}

// "Custom ROM" over a game of `gameBytes`: the whole 32 MiB window, whatever the game's size.
void dumpWindowOver(benchmark::State& state, std::size_t gameBytes) {
  ScratchDir dir;
  writeBytes("rom.gba", noise(gameBytes, 1));
  fs::create_directory("card");
  runner::Options options;
  options.rom = dir.path() / "rom.gba";
  options.storage = dir.path() / "card";
  options.keys = "down down down a";  // Custom ROM
  runnerDump(state, options, kRomBytes);
}

void SimulatedRomDump(benchmark::State& state) { dumpWindowOver(state, kRomBytes); }
BENCHMARK(SimulatedRomDump)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 32 MiB window over a 1 MiB game: 31 MiB of it is open bus, which most games leave
// in the window. It should cost no more than the ROM dump above (within 1.5 times).
void SimulatedOpenBusDump(benchmark::State& state) { dumpWindowOver(state, kRomBytes / 32); }
BENCHMARK(SimulatedOpenBusDump)->Unit(benchmark::kMillisecond)->UseRealTime();

void SimulatedFlash128KiBDump(benchmark::State& state) {
  ScratchDir dir;
  writeBytes("game.sav", noise(128 * 1024, 2));
  fs::create_directory("card");
  runner::Options options;
  options.backup = "flash128k:" + (dir.path() / "game.sav").string();
  options.storage = dir.path() / "card";
  options.keys = "down down a";  // 128Kbyte Flash
  runnerDump(state, options, 128 * 1024);
}
BENCHMARK(SimulatedFlash128KiBDump)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program polling KEYINPUT for 600 s of console time until A comes: what idle-poll
// skipping saves.
void WaitingForA600s(benchmark::State& state) {
  constexpr double kWaitSeconds = 600;
  double consoleSeconds = 0;
  for (auto _ : state) {
    sim::Console console;
    console.keypad().setFromFrame(sim::Clock::fromSeconds(kWaitSeconds) / sim::Clock::kCyclesPerFrame, ds::KEY_A);
    const sim::RunResult result = console.run([] {
      waitForA();
      ds::halt();
    });
    consoleSeconds = sim::Clock::toSeconds(result.cycles);
    if (result.end != sim::RunEnd::Halted) {
      state.SkipWithError("the wait did not end at A");
      break;
    }
  }
  state.counters["console_s"] = consoleSeconds;
}
BENCHMARK(WaitingForA600s)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PlainFileCopy(benchmark::State& state) {
  ScratchDir dir;
  writeBytes("source.bin", noise(kRomBytes, 1));
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    std::FILE* from = std::fopen("source.bin", "rb");
    std::FILE* to = std::fopen("copy.bin", "wb");
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), from)) > 0) std::fwrite(buffer.data(), 1, n, to);
    std::fclose(to);
    std::fclose(from);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRomBytes));
}
BENCHMARK(PlainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
