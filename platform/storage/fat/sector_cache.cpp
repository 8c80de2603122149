/*
 * Implements the one-sector buffer. load and loadBlank flush a dirty held sector before switching
 * to another, so an unwritten change is not lost by moving on. flush writes the buffer to every
 * mirrored copy before clearing the dirty mark.
 */
#include "sector_cache.h"

#include <cstring>

namespace fat {

Error SectorCache::load(std::uint32_t sector) {
  if (sector == sector_) return Error::None;
  if (Error e = flush(); e != Error::None) return e;
  if (!device_->readSectors(sector, 1, data_)) {
    // After a failed read the buffer holds no sector, so the next load of any sector reads it
    // afresh instead of matching data that failed to load.
    sector_ = kNone;
    return Error::Io;
  }
  sector_ = sector;
  return Error::None;
}

Error SectorCache::loadBlank(std::uint32_t sector) {
  if (sector != sector_) {
    if (Error e = flush(); e != Error::None) return e;
    sector_ = sector;
  }
  std::memset(data_, 0, sizeof data_);
  dirty_ = true;
  return Error::None;
}

Error SectorCache::flush() {
  if (!dirty_) return Error::None;
  for (std::uint32_t copy = 0; copy < copies_; ++copy) {
    // Example: with copies 2 and stride 1000, sector 40 goes to 40 and 1040. Any failed write
    // keeps the dirty mark, so a later flush tries again.
    if (!device_->writeSectors(sector_ + copy * stride_, 1, data_)) return Error::Io;
  }
  dirty_ = false;
  return Error::None;
}

Error SectorCache::dropRange(std::uint32_t first, std::uint32_t count, bool keep) {
  if (sector_ == kNone || sector_ < first || sector_ - first >= count) return Error::None;
  if (keep) return flush();
  dirty_ = false;
  sector_ = kNone;
  return Error::None;
}

}  // namespace fat
