// How fast save.sav goes into a volume, and how many device calls and sectors that takes: on
// the handheld every call goes through the card driver, so calls and sectors are what costs.
#include <benchmark/benchmark.h>

#include <string>

#include "fat/file_system.h"
#include "fat/image_file_device.h"
#include "fat_tools.h"

namespace {

constexpr std::size_t kSaveBytes = 128 * 1024;

// Args: FAT width, bytes handed to each write call.
void BM_WriteSave(benchmark::State& state) {
  const int fatBits = static_cast<int>(state.range(0));
  const std::size_t piece = static_cast<std::size_t>(state.range(1));
  fattest::TempDir dir;
  const fattest::VolumeSpec spec{"bench", fatBits, fatBits == 32 ? 1 : 4, fatBits == 32 ? 36 * 1024 : 16 * 1024};
  fattest::Volume volume(dir, spec);
  volume.put("::/other.bin", fattest::pattern(100000, 1));
  const fattest::Bytes save = fattest::pattern(kSaveBytes, 2);

  fat::ImageFileDevice device(volume.image());
  fat::FileSystem fs;
  if (fs.mount(device) != fat::Error::None) {
    state.SkipWithError("mount failed");
    return;
  }
  const auto before = device.counters();
  std::uint64_t rounds = 0;
  for (auto _ : state) {
    fat::File file;
    if (fs.open(file, "/save.sav", fat::OpenMode::Write) != fat::Error::None) {
      state.SkipWithError("open failed");
      break;
    }
    for (std::size_t at = 0; at < save.size(); at += piece) {
      std::size_t written = 0;
      file.write(save.data() + at, std::min(piece, save.size() - at), written);
    }
    if (file.close() != fat::Error::None) state.SkipWithError("close failed");
    ++rounds;
  }
  const auto& after = device.counters();
  const double n = static_cast<double>(rounds);
  state.counters["device_calls"] =
      static_cast<double>(after.readCalls + after.writeCalls - before.readCalls - before.writeCalls) / n;
  state.counters["sectors_read"] = static_cast<double>(after.sectorsRead - before.sectorsRead) / n;
  state.counters["sectors_written"] = static_cast<double>(after.sectorsWritten - before.sectorsWritten) / n;
  state.SetBytesProcessed(static_cast<std::int64_t>(rounds * kSaveBytes));
  fs.unmount();
}

BENCHMARK(BM_WriteSave)
    ->ArgNames({"fat", "piece"})
    ->Args({16, 512})
    ->Args({16, 1024})
    ->Args({16, 65536})
    ->Args({32, 512})
    ->Args({32, 1024})
    ->Args({32, 65536})
    ->Args({32, 1000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
