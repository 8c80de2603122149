/*
 * Reads and writes FAT entries through two sector caches. Each cluster number maps to a byte
 * offset in the table copy chosen by firstWrittenFat, and byteAt decides which cache holds that
 * sector. allocate scans from a remembered hint for a zero entry, marks it as a chain end and
 * links the previous cluster, pinning the previous cluster's sector so the scan cannot evict it.
 * take, search and freeChain keep a free count, the hint and a full flag, which flush writes to
 * the FSInfo sector after both table caches go out. attach must run first: it resets all of this
 * state from the geometry and the FSInfo sector.
 */
#include "fat_table.h"

#include "bytes.h"

namespace fat {

namespace {

// attach compares the summary sector against these three values at offsets 0, 484 and 508 before
// it uses the count and hint stored there.
constexpr std::uint32_t kFsInfoLead = 0x41615252;
constexpr std::uint32_t kFsInfoStruct = 0x61417272;
constexpr std::uint32_t kFsInfoTrail = 0xAA550000;
// FAT32 entries use only the low 28 bits: entry masks with this, and setEntry keeps the other bits
// as they were.
constexpr std::uint32_t kFat32Mask = 0x0FFFFFFF;

}  // namespace

Error FatTable::attach(BlockDevice& device, const Geometry& geometry) {
  device_ = &device;
  geometry_ = geometry;
  for (SectorCache& cache : caches_) {
    cache.attach(&device);
    cache.setMirrors(geometry.fatCopies, geometry.fatSectors);
  }
  recent_ = 0;
  pinned_ = SectorCache::kNone;
  current_ = &caches_[0];
  // isEnd treats any value at or above endMark_ as the end of a chain; take writes endMark_ | 7,
  // for example 0xFFF on FAT12 or 0x0FFFFFFF on FAT32.
  endMark_ = geometry.type == FatType::Fat12   ? 0xFF8
             : geometry.type == FatType::Fat16 ? 0xFFF8
                                               : 0x0FFFFFF8;
  freeCount_ = kUnknown;
  nextFree_ = 2;
  fsInfoDirty_ = false;
  knownFull_ = false;

  // With no FSInfo sector, the count stays kUnknown and the search starts at cluster 2.
  if (geometry.fsInfoSector == 0) return Error::None;
  if (Error e = caches_[0].load(geometry.fsInfoSector); e != Error::None) return e;
  const std::uint8_t* info = caches_[0].data();
  if (load32(info) == kFsInfoLead && load32(info + 484) == kFsInfoStruct &&
      load32(info + 508) == kFsInfoTrail) {
    const std::uint32_t count = load32(info + 488);
    const std::uint32_t hint = load32(info + 492);
    // A recorded count above the cluster count, or a hint outside the data clusters, is ignored
    // and the default stays.
    if (count <= geometry.clusterCount) freeCount_ = count;
    if (geometry.isDataCluster(hint)) nextFree_ = hint;
  } else {
    geometry_.fsInfoSector = 0;  // not a summary we understand: leave that sector alone
  }
  return Error::None;
}

Error FatTable::byteAt(std::uint32_t offset, std::uint8_t*& out) {
  // Reads come from one table copy, chosen by firstWrittenFat; the caches' mirror setting carries
  // writes to every copy.
  const std::uint32_t sector =
      geometry_.fatStart + geometry_.firstWrittenFat * geometry_.fatSectors + offset / kSectorSize;
  unsigned use = 0;
  if (caches_[0].sector() == sector) {
    use = 0;
  } else if (caches_[1].sector() == sector) {
    use = 1;
  } else if (pinned_ != SectorCache::kNone && caches_[0].sector() == pinned_) {
    use = 1;
  } else if (pinned_ != SectorCache::kNone && caches_[1].sector() == pinned_) {
    use = 0;
  } else {
    use = 1 - recent_;  // the one used longer ago
  }
  if (Error e = caches_[use].load(sector); e != Error::None) return e;
  recent_ = use;
  current_ = &caches_[use];
  out = current_->data() + offset % kSectorSize;
  return Error::None;
}

std::uint32_t FatTable::sectorOf(std::uint32_t cluster) const {
  // FAT12 entries take 1.5 bytes each: cluster 10 starts at byte 10 + 5 = 15.
  const std::uint32_t offset = geometry_.type == FatType::Fat12   ? cluster + cluster / 2
                               : geometry_.type == FatType::Fat16 ? cluster * 2
                                                                  : cluster * 4;
  return geometry_.fatStart + geometry_.firstWrittenFat * geometry_.fatSectors + offset / kSectorSize;
}

Error FatTable::entry(std::uint32_t cluster, std::uint32_t& out) {
  std::uint8_t* p = nullptr;
  switch (geometry_.type) {
    case FatType::Fat12: {
      // 12-bit entries pack two to three bytes, so one may straddle two sectors.
      const std::uint32_t offset = cluster + cluster / 2;
      if (Error e = byteAt(offset, p); e != Error::None) return e;
      // The low byte is copied out before the second byteAt, which may switch caches and leave p
      // pointing into the other one.
      const std::uint32_t low = *p;
      if (Error e = byteAt(offset + 1, p); e != Error::None) return e;
      const std::uint32_t pair = low | std::uint32_t{*p} << 8;
      // Example: cluster 5 gives offset 7, and pair is byte 7 joined with byte 8 shifted up 8
      // bits; an odd cluster keeps the top 12 bits (pair >> 4), an even one the low 12.
      out = cluster & 1 ? pair >> 4 : pair & 0xFFF;
      return Error::None;
    }
    case FatType::Fat16:
      if (Error e = byteAt(cluster * 2, p); e != Error::None) return e;
      out = load16(p);
      return Error::None;
    case FatType::Fat32:
      if (Error e = byteAt(cluster * 4, p); e != Error::None) return e;
      out = load32(p) & kFat32Mask;
      return Error::None;
  }
  return Error::Corrupt;
}

Error FatTable::setEntry(std::uint32_t cluster, std::uint32_t value) {
  std::uint8_t* p = nullptr;
  switch (geometry_.type) {
    case FatType::Fat12: {
      const std::uint32_t offset = cluster + cluster / 2;
      const bool odd = cluster & 1;
      if (Error e = byteAt(offset, p); e != Error::None) return e;
      *p = odd ? static_cast<std::uint8_t>((*p & 0x0F) | (value << 4 & 0xF0))
               : static_cast<std::uint8_t>(value);
      // markDirty applies to the cache byteAt just used; the two bytes of a straddling entry may
      // sit in different caches, so each is marked on its own.
      current_->markDirty();
      if (Error e = byteAt(offset + 1, p); e != Error::None) return e;
      *p = odd ? static_cast<std::uint8_t>(value >> 4)
               : static_cast<std::uint8_t>((*p & 0xF0) | (value >> 8 & 0x0F));
      current_->markDirty();
      return Error::None;
    }
    case FatType::Fat16:
      if (Error e = byteAt(cluster * 2, p); e != Error::None) return e;
      store16(p, static_cast<std::uint16_t>(value));
      current_->markDirty();
      return Error::None;
    case FatType::Fat32:
      // The top four bits are reserved and keep what they held.
      if (Error e = byteAt(cluster * 4, p); e != Error::None) return e;
      store32(p, (load32(p) & ~kFat32Mask) | (value & kFat32Mask));
      current_->markDirty();
      return Error::None;
  }
  return Error::Corrupt;
}

Error FatTable::next(std::uint32_t cluster, std::uint32_t& out) {
  // Clusters outside the data area are rejected, so a bad value in a chain never indexes beyond
  // the table.
  if (!geometry_.isDataCluster(cluster)) return Error::Corrupt;
  return entry(cluster, out);
}

Error FatTable::allocate(std::uint32_t previous, std::uint32_t& out) {
  if (knownFull_) return Error::DiskFull;
  // The search may pass through other table sectors; the one holding `previous` stays.
  pinned_ = previous != 0 ? sectorOf(previous) : SectorCache::kNone;
  const Error e = search(previous, out);
  // Unpinned even on failure, so later lookups may replace either cache.
  pinned_ = SectorCache::kNone;
  return e;
}

Error FatTable::search(std::uint32_t previous, std::uint32_t& out) {
  const std::uint32_t count = geometry_.clusterCount;
  // The search starts at the hint, or at 2 once the hint has run past the last cluster.
  std::uint32_t candidate = geometry_.isDataCluster(nextFree_) ? nextFree_ : 2;
  for (std::uint32_t tried = 0; tried < count; ++tried) {
    std::uint32_t value = 0;
    if (Error e = entry(candidate, value); e != Error::None) return e;
    if (value == 0) {
      out = candidate;
      return take(candidate, previous);
    }
    // Wraps after the last data cluster: with 100 clusters, at 101 the test 101 - 2 + 1 < 100
    // fails and the next candidate is 2; `tried` limits the scan to one pass.
    candidate = candidate - 2 + 1 < count ? candidate + 1 : 2;
  }
  // After a full pass finds nothing, allocate fails at once until freeChain clears the flag.
  knownFull_ = true;
  if (freeCount_ != 0) {
    freeCount_ = 0;
    fsInfoDirty_ = true;
  }
  return Error::DiskFull;
}

Error FatTable::take(std::uint32_t cluster, std::uint32_t previous) {
  // The new cluster is marked taken before `previous` points to it.
  if (Error e = setEntry(cluster, endMark_ | 7); e != Error::None) return e;
  if (previous != 0) {
    if (Error e = setEntry(previous, cluster); e != Error::None) return e;
  }
  // An unknown count stays unknown, and a recorded 0 is not decremented below zero.
  if (freeCount_ != kUnknown && freeCount_ > 0) --freeCount_;
  // The hint may pass the last cluster; search and writeFsInfo fall back to 2 in that case.
  nextFree_ = cluster + 1;
  fsInfoDirty_ = true;
  return Error::None;
}

Error FatTable::link(std::uint32_t previous, std::uint32_t cluster) {
  if (!geometry_.isDataCluster(previous) || !geometry_.isDataCluster(cluster)) return Error::Corrupt;
  return setEntry(previous, cluster);
}

Error FatTable::takeIfFree(std::uint32_t cluster, std::uint32_t previous, bool& took) {
  took = false;
  // A cluster outside the data area, such as the one after the last, only reports took == false,
  // which ends the caller's contiguous run.
  if (knownFull_ || !geometry_.isDataCluster(cluster)) return Error::None;
  std::uint32_t value = 0;
  if (Error e = entry(cluster, value); e != Error::None) return e;
  if (value != 0) return Error::None;
  took = true;
  return take(cluster, previous);
}

Error FatTable::chainEnd(std::uint32_t first, std::uint32_t limit, std::uint32_t& last) {
  std::uint32_t cluster = first;
  for (std::uint32_t taken = 1;; ++taken) {
    // `taken` counts the clusters visited: a chain of three with limit 2 fails when taken reaches
    // 3, before the third entry is read.
    if (!geometry_.isDataCluster(cluster) || taken > limit) return Error::Corrupt;
    std::uint32_t following = 0;
    if (Error e = entry(cluster, following); e != Error::None) return e;
    if (isEnd(following)) {
      last = cluster;
      return Error::None;
    }
    // A free entry inside a chain means the chain is broken.
    if (following == 0) return Error::Corrupt;
    cluster = following;
  }
}

Error FatTable::freeChain(std::uint32_t first) {
  std::uint32_t cluster = first;
  // A chain can never be longer than the volume; a longer one loops.
  for (std::uint32_t steps = 0; cluster != 0 && !isEnd(cluster); ++steps) {
    // On Corrupt, the clusters already freed stay free and the rest of the chain stays as it is.
    if (!geometry_.isDataCluster(cluster) || steps > geometry_.clusterCount) return Error::Corrupt;
    std::uint32_t following = 0;
    if (Error e = entry(cluster, following); e != Error::None) return e;
    if (following == 0) return Error::Corrupt;  // already free: a cross-linked or broken chain
    if (Error e = setEntry(cluster, 0); e != Error::None) return e;
    if (freeCount_ != kUnknown) ++freeCount_;
    // Lowering the hint lets the next search reach the freed space first.
    if (cluster < nextFree_) nextFree_ = cluster;
    knownFull_ = false;
    fsInfoDirty_ = true;
    cluster = following;
  }
  return Error::None;
}

Error FatTable::countFree(std::uint32_t& out) {
  std::uint32_t free = 0;
  // The bound cluster - 2 < clusterCount covers exactly the data clusters 2 through clusterCount +
  // 1; freeCount_ is not updated.
  for (std::uint32_t cluster = 2; cluster - 2 < geometry_.clusterCount; ++cluster) {
    std::uint32_t value = 0;
    if (Error e = entry(cluster, value); e != Error::None) return e;
    if (value == 0) ++free;
  }
  out = free;
  return Error::None;
}

Error FatTable::writeFsInfo() {
  // Uses the cache not used last; flush calls this only after both caches have been flushed.
  SectorCache& cache = caches_[1 - recent_];
  if (Error e = cache.load(geometry_.fsInfoSector); e != Error::None) return e;
  store32(cache.data() + 488, freeCount_);
  store32(cache.data() + 492, geometry_.isDataCluster(nextFree_) ? nextFree_ : 2);
  // The summary is one sector, never mirrored.
  cache.setMirrors(1, 0);
  cache.markDirty();
  const Error e = cache.flush();
  // Restores the mirrors so that table sectors loaded into this cache later reach every copy
  // again.
  cache.setMirrors(geometry_.fatCopies, geometry_.fatSectors);
  return e;
}

Error FatTable::flush() {
  // The sector used longer ago first: when a cluster was just taken and linked to, that is the
  // one marking it taken, which a cut must not leave behind the link.
  if (Error e = caches_[1 - recent_].flush(); e != Error::None) return e;
  if (Error e = caches_[recent_].flush(); e != Error::None) return e;
  if (fsInfoDirty_ && geometry_.fsInfoSector != 0) {
    if (Error e = writeFsInfo(); e != Error::None) return e;
  }
  // Cleared even when there is no FSInfo sector, so a volume without one never retries the write.
  fsInfoDirty_ = false;
  return Error::None;
}

}  // namespace fat
