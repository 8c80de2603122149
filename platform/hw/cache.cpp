// Data cache maintenance by address on the ARM946E-S (GBATEK, ARM CP15 Cache Commands): c7,c10,1
// cleans the line holding an address, c7,c6,1 invalidates it, c7,c14,1 does both, c7,c10,4
// drains the write buffer.
#include "cache.h"

namespace ds::hw {

namespace {

std::uintptr_t firstLine(const void* start) {
  return reinterpret_cast<std::uintptr_t>(start) & ~std::uintptr_t{kCacheLineBytes - 1};
}

}  // namespace

void cleanDataCache(const void* start, std::size_t bytes) {
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
  for (std::uintptr_t line = firstLine(start); line < end; line += kCacheLineBytes) {
    asm volatile("mcr p15, 0, %0, c7, c10, 1" : : "r"(line) : "memory");
  }
  asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
}

void invalidateDataCache(void* start, std::size_t bytes) {
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
  for (std::uintptr_t line = firstLine(start); line < end; line += kCacheLineBytes) {
    asm volatile("mcr p15, 0, %0, c7, c6, 1" : : "r"(line) : "memory");
  }
  // Stores already on their way out (a line evicted before this, a write to the uncached mirror)
  // must reach memory before a DMA writes there, not after.
  asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
}

void cleanAndInvalidateDataCache(void* start, std::size_t bytes) {
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
  for (std::uintptr_t line = firstLine(start); line < end; line += kCacheLineBytes) {
    asm volatile("mcr p15, 0, %0, c7, c14, 1" : : "r"(line) : "memory");
  }
  asm volatile("mcr p15, 0, %0, c7, c10, 4" : : "r"(0) : "memory");
}

}  // namespace ds::hw
