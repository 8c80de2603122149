// One sector held in memory, written back when another is needed or on flush. The FAT's cache
// writes every copy of the table at once, so the copies never drift apart.
#pragma once

#include <cstdint>

#include "block_device.h"
#include "error.h"

namespace fat {

class SectorCache {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  void attach(BlockDevice* device) {
    device_ = device;
    sector_ = kNone;
    dirty_ = false;
  }

  // On flush, sector s is also written to s + k * stride for k in 1..copies-1.
  void setMirrors(std::uint32_t copies, std::uint32_t stride) {
    copies_ = copies;
    stride_ = stride;
  }

  // Makes `sector` the one held, reading it from the device.
  Error load(std::uint32_t sector);
  // Makes `sector` the one held, zero-filled, without reading it: for sectors about to be
  // written afresh.
  Error loadBlank(std::uint32_t sector);
  Error flush();
  // Forgets a held sector in [first, first + count) without writing it: the caller is about
  // to write those sectors directly. Flushes it instead when `keep` (the caller reads them).
  Error dropRange(std::uint32_t first, std::uint32_t count, bool keep);

  std::uint8_t* data() { return data_; }
  std::uint32_t sector() const { return sector_; }
  void markDirty() { dirty_ = true; }

 private:
  BlockDevice* device_ = nullptr;
  std::uint32_t sector_ = kNone;
  bool dirty_ = false;
  std::uint32_t copies_ = 1;
  std::uint32_t stride_ = 0;
  alignas(4) std::uint8_t data_[kSectorSize];
};

}  // namespace fat
