// The ARM9's data cache around memory that something other than the processor reads or writes
// (a card driver's DMA). Main RAM is cached write-back, and DMA neither sees dirty lines nor
// updates cached ones.
//
// Both calls act on whole 32-byte lines: invalidating a range that shares a line with other data
// would throw away that data's unwritten changes, so callers give line-aligned ranges only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ds::hw {

inline constexpr std::size_t kCacheLineBytes = 32;

inline bool lineAligned(const void* p) {
  return (reinterpret_cast<std::uintptr_t>(p) & (kCacheLineBytes - 1)) == 0;
}

// Writes the range's dirty lines back to memory (they stay cached) and waits for the write
// buffer to empty, so that a DMA reading memory sees what the processor wrote.
void cleanDataCache(const void* start, std::size_t bytes);

// Drops the range's lines without writing them back, so that the next reads come from memory
// and no stale dirty line can later be evicted over what a DMA put there; then waits for the
// write buffer to empty, so that no store still in it lands after the DMA.
void invalidateDataCache(void* start, std::size_t bytes);

// Writes the range's dirty lines back and drops them: what the processor wrote there is kept,
// and the next reads come from memory.
void cleanAndInvalidateDataCache(void* start, std::size_t bytes);

}  // namespace ds::hw
