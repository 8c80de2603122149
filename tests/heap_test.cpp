// The program's heap on the simulated console: as large as a DS's, the program's malloc and
// operator new both drawn from it, blocks going back wherever they came from, and all of it gone
// with the console.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ds/system.h"
#include "sim/console.h"

namespace {

constexpr std::size_t kChunk = 128 * 1024;  // the ROM dump's buffer

TEST(Heap, HoldsWhatADsLeavesForItAndNoMore) {
  // Main RAM (4 MiB) less the loaders' 4 KiB, the 128 KiB stack and the image's allowance.
  EXPECT_EQ(sim::Heap::kCapacity, (4u << 20) - (4u << 10) - (128u << 10) - (384u << 10));
  sim::Console console;
  std::size_t taken = 0;
  bool lastRefused = false;
  const sim::RunResult result = console.run([&] {
    // A copy that takes a fresh buffer per chunk and never gives one back.
    for (int chunk = 0; chunk < 256; ++chunk) {
      if (!std::malloc(kChunk)) {
        lastRefused = true;
        break;
      }
      taken += kChunk;
    }
    ds::halt();
  });
  EXPECT_EQ(result.end, sim::RunEnd::Halted);
  EXPECT_TRUE(lastRefused) << "32 MiB in 128 KiB buffers fitted in a DS's heap";
  EXPECT_LE(taken, sim::Heap::kCapacity);
  EXPECT_GT(taken + kChunk + 64 * 1024, sim::Heap::kCapacity) << "the heap refused long before it was full";
  EXPECT_EQ(console.heap().refused, 1u);
}

TEST(Heap, OperatorNewDrawsFromItTooAndRunningOutEndsTheRun) {
  sim::Console console;
  std::vector<std::unique_ptr<char[]>>* kept = nullptr;
  const sim::RunResult result = console.run([&] {
    kept = new std::vector<std::unique_ptr<char[]>>;
    EXPECT_TRUE(console.heap().owns(kept));
    for (int chunk = 0; chunk < 64; ++chunk) kept->push_back(std::unique_ptr<char[]>(new char[kChunk]));  // 8 MiB
    ds::halt();
  });
  EXPECT_EQ(result.end, sim::RunEnd::Fault);
  EXPECT_EQ(result.fault, "out of memory: operator new could not get 131072 bytes");
  EXPECT_GT(kept->size(), 20u);
  EXPECT_LT(kept->size(), 28u);
  // The nothrow form says no instead.
  const sim::RunResult polite = console.run([&] {
    EXPECT_EQ(new (std::nothrow) char[kChunk], nullptr);
    ds::halt();
  });
  EXPECT_EQ(polite.end, sim::RunEnd::Halted);
}

TEST(Heap, BlocksGoBackWhereverTheyCameFrom) {
  sim::Console console;
  const std::size_t idle = console.heap().bytesInUse();
  auto* builtOutside = new std::string(200, 'x');  // the host's: no run yet
  EXPECT_FALSE(console.heap().owns(builtOutside));
  std::string* builtInside = nullptr;
  void* aligned = nullptr;
  const sim::RunResult result = console.run([&] {
    delete builtOutside;
    builtInside = new std::string(300, 'y');
    aligned = ::operator new(100, std::align_val_t{256});
    void* grown = std::realloc(std::malloc(10), 100000);
    std::memset(grown, 0, 100000);
    std::free(grown);
    void* zeroed = std::calloc(1000, 4);
    EXPECT_EQ(static_cast<unsigned char*>(zeroed)[3999], 0);
    std::free(zeroed);
  });
  EXPECT_EQ(result.end, sim::RunEnd::Returned);
  EXPECT_TRUE(console.heap().owns(builtInside));
  EXPECT_TRUE(console.heap().owns(builtInside->data()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
  EXPECT_GT(console.heap().bytesInUse(), idle);
  delete builtInside;  // the host frees the program's blocks into the program's heap
  ::operator delete(aligned, std::align_val_t{256});
  EXPECT_EQ(console.heap().bytesInUse(), idle);
  std::vector<int> afterwards(1000);  // outside a run: the host's again
  EXPECT_FALSE(console.heap().owns(afterwards.data()));
}

TEST(Heap, FreedRangesJoinAgain) {
  sim::Heap heap(1 << 20);
  std::vector<void*> blocks;
  while (void* b = heap.allocate(1000)) blocks.push_back(b);
  EXPECT_GT(blocks.size(), 1000u);
  EXPECT_EQ(heap.allocate(64 * 1024), nullptr);
  for (std::size_t i = 0; i < blocks.size(); i += 2) heap.release(blocks[i]);
  EXPECT_EQ(heap.allocate(64 * 1024), nullptr) << "only holes of 1000 bytes";
  for (std::size_t i = 1; i < blocks.size(); i += 2) heap.release(blocks[i]);
  EXPECT_EQ(heap.bytesInUse(), 0u);
  EXPECT_NE(heap.allocate((1 << 20) - 64), nullptr) << "one range again";
  heap.largestBlock = 100;
  EXPECT_EQ(heap.allocate(101), nullptr);
  EXPECT_EQ(heap.refused, 4u);  // the last of the 1000-byte blocks, the two large ones, the capped one
}

}  // namespace
