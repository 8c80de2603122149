// slotsave putting a 128 KiB save onto each 128 KiB flash chip, through the runner, with some
// or all of its 32 sectors differing. `console_s` is the whole run on a DS (start-up, backup,
// the wait for A, write, verify); `worst_case_s` is what the chips' published maxima allow for
// the differing sectors alone: a 2,000 ms sector erase and 4,096 byte programs of 10 ms each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "scratch_dir.h"
#include "session.h"
#include "sim/game_pak.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBytes = 128 * 1024;
constexpr std::size_t kSector = 4 * 1024;
constexpr double kWorstSectorSeconds = 2.0 + 4096 * 0.010;

void restore(benchmark::State& state, const char* kind) {
  const auto differing = static_cast<std::size_t>(state.range(0));
  ScratchDir dir;
  const auto old = noise(kBytes, 1);
  auto save = old;
  for (std::size_t s = 0; s < differing; ++s) {
    for (std::size_t i = 0; i < kSector; ++i) save[s * kSector + i] = static_cast<std::uint8_t>(~old[s * kSector + i]);
  }
  writeBytes("old.sav", old);
  double consoleSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all("card");
    fs::create_directory("card");
    writeBytes("card/save.sav", save);
    state.ResumeTiming();
    runner::Options options;
    options.program = runner::Program::Save;
    options.backup = std::string(kind) + ":" + (dir.path() / "old.sav").string();
    options.storage = dir.path() / "card";
    options.keys = "down down a 60 a";
    runner::Session session(options);
    const sim::RunResult result = session.run();
    consoleSeconds = sim::Clock::toSeconds(result.cycles);
    const auto chip = static_cast<const sim::GamePak*>(session.console().slot().cartridge())->backup()->contents();
    if (result.end != sim::RunEnd::Halted || !std::equal(chip.begin(), chip.end(), save.begin())) {
      state.SkipWithError("the restore did not complete");
      break;
    }
  }
  state.counters["console_s"] = consoleSeconds;
  state.counters["worst_case_s"] = static_cast<double>(differing) * kWorstSectorSeconds;
}

}  // namespace

BENCHMARK_CAPTURE(restore, sanyo, "flash128k")->Arg(32)->Arg(8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(restore, macronix, "flash128k-macronix")->Arg(32)->Arg(8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
