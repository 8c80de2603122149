// slotsave putting a 128 KiB save onto each 128 KiB flash chip of gba/flash.h, through the
// runner, with some or all of its 32 sectors differing. `console_s` is the run on a DS up to its last word
// (start-up, identification, backup, the wait for A, write, verify; none differing: up to
// "already on the cartridge"); `worst_case_s` is what the chips' published maxima allow for the
// differing sectors alone: a 2,000 ms sector erase and 4,096 byte programs of 10 ms each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "scratch_dir.h"
#include "session.h"
#include "sim/cartridge_loader.h"
#include "sim/display.h"
#include "sim/game_pak.h"
#include "slotsave_run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBytes = 128 * 1024;
constexpr std::size_t kSector = 4 * 1024;
constexpr double kWorstSectorSeconds = 2.0 + 4096 * 0.010;

void restore(benchmark::State& state, const std::string& kind) {
  const auto differing = static_cast<std::size_t>(state.range(0));
  ScratchDir dir;
  const auto old = noise(kBytes, 1);
  auto save = old;
  for (std::size_t s = 0; s < differing; ++s) {
    for (std::size_t i = 0; i < kSector; ++i) save[s * kSector + i] = static_cast<std::uint8_t>(~old[s * kSector + i]);
  }
  writeBytes("old.sav", old);
  writeBytes("game.gba", slotsave_test::makeRom(64 * 1024, "BNCH", "FLASH1M_V103"));
  const std::string last = differing ? "Done. Verified." : "BNCH.sav is already on";
  double consoleSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all("card");
    fs::create_directory("card");
    writeBytes("card/BNCH.sav", save);
    state.ResumeTiming();
    runner::Options options;
    options.program = runner::Program::Save;
    options.rom = dir.path() / "game.gba";
    options.backup = kind + ":" + (dir.path() / "old.sav").string();
    options.storage = dir.path() / "card";
    options.keys = "down down a 60 a";
    runner::Session session(options);
    // Back at its menu the program waits for keys: the run is over at its last word.
    sim::Console& console = session.console();
    bool done = false;
    console.setProgressHook(
        [&] {
          const auto lines = console.display().lines(sim::Screen::Top);
          if (!done && std::find(lines.begin(), lines.end(), last) != lines.end()) {
            done = true;
            consoleSeconds = sim::Clock::toSeconds(console.clock().now());
            console.clock().setLimit(console.clock().now());
          }
        },
        sim::Clock::kBusHz / 1000);
    session.run();
    const auto chip = static_cast<const sim::GamePak*>(console.slot().cartridge())->backup()->contents();
    if (!done || !std::equal(chip.begin(), chip.end(), save.begin())) {
      state.SkipWithError("the restore did not complete");
      break;
    }
  }
  state.counters["console_s"] = consoleSeconds;
  state.counters["worst_case_s"] = static_cast<double>(differing) * kWorstSectorSeconds;
}

}  // namespace

// Every 128 KiB chip of gba/flash.h, by the runner's name for it.
int main(int argc, char** argv) {
  for (const gba::flash::Chip& chip : gba::flash::kChips) {
    if (chip.banks != 2) continue;
    const std::optional<std::string_view> kind = sim::flashKind(chip.id);
    if (!kind) {
      std::cerr << "restore_bench: the runner has no kind for the " << chip.maker << " chip\n";
      return 1;
    }
    benchmark::RegisterBenchmark(("restore/" + std::string(*kind)).c_str(), restore, std::string(*kind))
        ->Arg(32)->Arg(8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
