// The 32 MiB ROM dump on the simulated console beside a plain copy of a 32 MiB file: what the
// simulation costs the host per byte, and how long the same dump takes a DS (console time at
// the slowest slot timings, 18 cycles a 16-bit read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "ds.h"
#include "dump.h"
#include "scratch_dir.h"
#include "sim/console.h"
#include "sim/game_pak.h"

namespace {

constexpr std::size_t kRomBytes = 32u << 20;
constexpr std::size_t kChunk = 128 * 1024;

void SimulatedRomDump(benchmark::State& state) {
  ScratchDir dir;
  sim::Console console;
  console.keypad().setFromFrame(0, ds::KEY_A);
  console.slot().insert(std::make_unique<sim::GamePak>(sim::RomImage(noise(kRomBytes, 1)), nullptr));
  double consoleSeconds = 0;
  for (auto _ : state) {
    std::uint64_t started = 0;
    std::uint64_t finished = 0;
    console.run([&] {
      ds::sysSetCartOwner(ds::CartOwner::Arm9);
      ds::REG_EXMEMCNT |= 0x000F;
      ds::vramSetBankC(ds::VRAM_C_SUB_BG);
      mapstream log(reinterpret_cast<uint16_t*>(ds::mapBaseAddress(ds::BG_GFX_SUB, 20)));
      started = console.clock().now();
      dump_save(log, ST_ROM);
      finished = console.clock().now();
      ds::halt();
    });
    consoleSeconds = sim::Clock::toSeconds(finished - started);
  }
  state.counters["console_s"] = consoleSeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRomBytes));
}
BENCHMARK(SimulatedRomDump)->Unit(benchmark::kMillisecond)->UseRealTime();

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
