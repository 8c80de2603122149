// slotcopy-inspect on a 32 MiB ROM window: the file mapped and judged (real ROM size, header,
// save-library string) and the whole command's run to its JSON report. The file is in the page
// cache, as it is right after being copied off the card.
#include <benchmark/benchmark.h>

#include <sstream>

#include "dump_facts.h"
#include "inspect.h"
#include "mapped_file.h"
#include "scratch_dir.h"

namespace {

constexpr std::size_t kWindow = 32u << 20;

// `romBytes` of ROM (no save-library string, so the whole ROM is searched), then open bus.
std::vector<std::uint8_t> window(std::size_t romBytes) {
  std::vector<std::uint8_t> bytes = noise(kWindow, 3);
  for (std::size_t offset = romBytes; offset < kWindow; ++offset) {
    const auto halfword = static_cast<std::uint16_t>(offset / 2);
    bytes[offset] = static_cast<std::uint8_t>(offset & 1 ? halfword >> 8 : halfword);
  }
  return bytes;
}

void MapAndJudgeRomWindow(benchmark::State& state) {
  ScratchDir dir;
  writeBytes("window.bin", window(static_cast<std::size_t>(state.range(0)) << 20));
  for (auto _ : state) {
    const inspect::MappedFile file(dir.path() / "window.bin");
    const inspect::RomFacts facts = inspect::judgeRom(file.bytes());
    benchmark::DoNotOptimize(facts.romSize);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWindow));
}
// A 4 MiB ROM in the window (mostly open bus to scan), and a ROM filling all 32 MiB (all of it
// searched for the library string).
BENCHMARK(MapAndJudgeRomWindow)->Arg(4)->Arg(32)->ArgName("rom_MiB")->Unit(benchmark::kMillisecond)->UseRealTime();

void WholeCommandWithSave(benchmark::State& state) {
  ScratchDir dir;
  writeBytes("window.bin", window(32u << 20));
  writeBytes("save.sav", noise(128 * 1024, 4));
  inspect::Request request;
  request.rom = dir.path() / "window.bin";
  request.save = dir.path() / "save.sav";
  request.json = true;
  for (auto _ : state) {
    std::ostringstream out, err;
    benchmark::DoNotOptimize(inspect::run(request, out, err));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWindow));
}
BENCHMARK(WholeCommandWithSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
