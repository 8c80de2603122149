// The file allocation table: cluster chains, allocation and freeing, and the FAT32 free-space
// summary (FSInfo). Two cached sectors, never the whole table in memory: a chain that crosses
// into the next table sector keeps the sector it is linked from while the next is searched, so
// that each sector reaches the card once however the chain grows.
#pragma once

#include <cstdint>

#include "block_device.h"
#include "error.h"
#include "geometry.h"
#include "sector_cache.h"

namespace fat {

class FatTable {
 public:
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

  Error attach(BlockDevice& device, const Geometry& geometry);

  // The entry of `cluster`: 0 free, a next cluster, or an end-of-chain mark (see isEnd).
  Error next(std::uint32_t cluster, std::uint32_t& out);
  bool isEnd(std::uint32_t value) const { return value >= endMark_; }

  // Takes a free cluster, marks it as the end of a chain and links `previous` (0 for none)
  // to it. DiskFull when none is left; nothing changes then.
  Error allocate(std::uint32_t previous, std::uint32_t& out);
  // Makes `cluster`, already taken, follow `previous`, the end of a chain.
  Error link(std::uint32_t previous, std::uint32_t cluster);
  // Takes `cluster` for the chain ending in `previous` when it is free; `took` tells.
  // Lets a file grow in one contiguous run that a single device call can fill.
  Error takeIfFree(std::uint32_t cluster, std::uint32_t previous, bool& took);
  // The last cluster of the chain starting at `first`, following at most `limit` clusters;
  // Corrupt when the chain is longer, loops, leaves the data clusters or meets a free one.
  Error chainEnd(std::uint32_t first, std::uint32_t limit, std::uint32_t& last);
  // Frees every cluster of the chain starting at `first` (0: nothing to free).
  Error freeChain(std::uint32_t first);
  // Counts free clusters by reading the whole table.
  Error countFree(std::uint32_t& out);

  // Writes the cached table sector (to every copy) and the FSInfo summary.
  Error flush();

  // Free clusters as the volume records it (FAT32), kept up to date; kUnknown otherwise.
  std::uint32_t recordedFree() const { return freeCount_; }

 private:
  Error entry(std::uint32_t cluster, std::uint32_t& out);
  Error setEntry(std::uint32_t cluster, std::uint32_t value);
  Error search(std::uint32_t previous, std::uint32_t& out);
  Error take(std::uint32_t cluster, std::uint32_t previous);
  Error byteAt(std::uint32_t offset, std::uint8_t*& out);
  std::uint32_t sectorOf(std::uint32_t cluster) const;
  Error writeFsInfo();

  BlockDevice* device_ = nullptr;
  Geometry geometry_;
  SectorCache caches_[2];
  unsigned recent_ = 0;                       // the cache used last
  std::uint32_t pinned_ = SectorCache::kNone;  // a sector to keep while searching
  SectorCache* current_ = &caches_[0];        // the cache byteAt used
  std::uint32_t endMark_ = 0;
  std::uint32_t freeCount_ = kUnknown;
  std::uint32_t nextFree_ = 2;      // where the search for a free cluster starts
  bool fsInfoDirty_ = false;
  bool knownFull_ = false;          // a full search found nothing, and nothing was freed since
};

}  // namespace fat
