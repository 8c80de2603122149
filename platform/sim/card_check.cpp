#include "card_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "fat/geometry.h"
#include "fat/tree.h"

namespace sim {

namespace {

class Checker {
 public:
  Checker(fat::BlockDevice& device, const fat::Geometry& g) : device_(device), g_(g) {}

  std::vector<std::string> run() {
    if (!loadFats()) return problems_;
    std::vector<fat::TreeEntry> entries;
    if (fat::Error e = fat::listTree(device_, entries); e != fat::Error::None) {
      problems_.push_back(std::string("the directory tree cannot be read: ") + fat::describe(e));
      return problems_;
    }
    owned_.assign(std::size_t{g_.clusterCount} + 2, false);
    if (g_.type == fat::FatType::Fat32) walk("the root directory", g_.rootCluster, true, 0);
    for (const fat::TreeEntry& entry : entries) walk(entry.path, entry.firstCluster, entry.directory, entry.size);
    const std::uint32_t lost = lostClusters();
    if (lost) problems_.push_back(std::to_string(lost) + " clusters are marked in use but belong to no file or directory");
    return problems_;
  }

 private:
  // The FAT is read a sector at a time rather than whole: a check runs after every write of a
  // power-cut test, and a FAT32 card's two 256 KiB tables, taken fresh each time, cost more than
  // the walk itself.
  bool loadFats() {
    const unsigned bits = g_.type == fat::FatType::Fat12 ? 12 : g_.type == fat::FatType::Fat16 ? 16 : 32;
    if ((std::uint64_t{g_.clusterCount} + 2) * bits / 8 + 1 > std::uint64_t{g_.fatSectors} * fat::kSectorSize) {
      problems_.push_back("the FAT is too small for the volume's clusters");
      return false;
    }
    firstFat_ = g_.fatStart + g_.firstWrittenFat * g_.fatSectors;
    std::uint8_t first[fat::kSectorSize];
    std::uint8_t other[fat::kSectorSize];
    for (std::uint32_t k = 1; k < g_.fatCopies; ++k) {
      const std::uint32_t copy = g_.fatStart + (g_.firstWrittenFat + k) * g_.fatSectors;
      for (std::uint32_t s = 0; s < g_.fatSectors; ++s) {
        if (!device_.readSectors(firstFat_ + s, 1, first) || !device_.readSectors(copy + s, 1, other)) {
          problems_.push_back("the FAT cannot be read");
          return false;
        }
        if (std::memcmp(first, other, sizeof first) != 0) {
          problems_.push_back("FAT copy " + std::to_string(k + 1) + " differs from the first");
          break;
        }
      }
    }
    if (!fatByte(0).has_value()) {
      problems_.push_back("the FAT cannot be read");
      return false;
    }
    return true;
  }

  // A byte of the first FAT, through a one-sector cache; nothing when the card cannot read it.
  std::optional<std::uint8_t> fatByte(std::size_t offset) {
    if (!load(static_cast<std::uint32_t>(offset / fat::kSectorSize))) return std::nullopt;
    return cache_[offset % fat::kSectorSize];
  }

  bool load(std::uint32_t sector) {
    if (sector == cachedSector_) return true;
    if (!device_.readSectors(firstFat_ + sector, 1, cache_)) return false;
    cachedSector_ = sector;
    return true;
  }

  // Clusters marked in use that no chain owns. A FAT16 or FAT32 sector of zeros, all free
  // clusters, is passed over whole: most of a card's FAT is free, and a power-cut test checks
  // the card after every write.
  std::uint32_t lostClusters() {
    const std::uint32_t perSector = g_.type == fat::FatType::Fat32   ? fat::kSectorSize / 4
                                    : g_.type == fat::FatType::Fat16 ? fat::kSectorSize / 2
                                                                     : 0;
    std::uint32_t lost = 0;
    for (std::uint32_t c = 2; c < g_.clusterCount + 2; ++c) {
      if (perSector != 0 && c % perSector == 0 && sectorIsZero(c / perSector)) {
        c += perSector - 1;
        continue;
      }
      const std::uint32_t value = entry(c);
      if (value != 0 && value != bad() && !owned_[c]) ++lost;
    }
    return lost;
  }

  // Whether FAT sector `sector` reads as zeros; a sector that cannot be read is left to entry().
  bool sectorIsZero(std::uint32_t sector) {
    if (!load(sector)) return false;
    static constexpr std::uint8_t kZeros[fat::kSectorSize] = {};
    return std::memcmp(cache_, kZeros, sizeof kZeros) == 0;
  }

  // An entry of the first FAT; a sector the card cannot read reads as the end of a chain,
  // and is a problem of its own.
  std::uint32_t entry(std::uint32_t cluster) {
    const unsigned width = g_.type == fat::FatType::Fat32 ? 4 : 2;
    const std::size_t at = g_.type == fat::FatType::Fat12 ? cluster + cluster / 2 : std::size_t{cluster} * width;
    std::uint32_t value = 0;  // little-endian, like the volume
    if (at % fat::kSectorSize + width <= fat::kSectorSize && load(static_cast<std::uint32_t>(at / fat::kSectorSize))) {
      std::memcpy(&value, cache_ + at % fat::kSectorSize, width);
    } else {
      for (unsigned i = 0; i < width; ++i) {  // a FAT12 entry across two sectors, or a read that failed
        const std::optional<std::uint8_t> byte = fatByte(at + i);
        if (!byte) {
          if (!unreadable_) problems_.push_back("the FAT cannot be read");
          unreadable_ = true;
          return 0x0FFFFFFF;
        }
        value |= std::uint32_t{*byte} << (8 * i);
      }
    }
    switch (g_.type) {
      case fat::FatType::Fat12: return cluster & 1 ? value >> 4 : value & 0xFFF;
      case fat::FatType::Fat16: return value;
      case fat::FatType::Fat32: return value & 0x0FFFFFFF;
    }
    return 0;
  }
  std::uint32_t bad() const {
    return g_.type == fat::FatType::Fat12 ? 0xFF7 : g_.type == fat::FatType::Fat16 ? 0xFFF7 : 0x0FFFFFF7;
  }
  bool isEnd(std::uint32_t value) const { return value > bad(); }

  void walk(const std::string& path, std::uint32_t first, bool directory, std::uint32_t size) {
    const std::uint64_t needed = directory ? 0 : (std::uint64_t{size} + g_.clusterBytes() - 1) / g_.clusterBytes();
    if (first == 0) {
      if (directory) problems_.push_back(path + ": a directory without clusters");
      else if (needed != 0) problems_.push_back(path + ": " + std::to_string(size) + " bytes but no clusters");
      return;
    }
    std::uint64_t length = 0;
    for (std::uint32_t c = first;;) {
      if (!g_.isDataCluster(c)) {
        problems_.push_back(path + ": its chain reaches " + std::to_string(c) + ", which is no data cluster");
        return;
      }
      if (owned_[c]) {
        problems_.push_back(path + ": its chain meets cluster " + std::to_string(c) + " a second time (cross-linked or looping)");
        return;
      }
      owned_[c] = true;
      ++length;
      const std::uint32_t next = entry(c);
      if (isEnd(next)) break;
      if (next == 0) {
        problems_.push_back(path + ": its chain runs into free cluster " + std::to_string(c));
        return;
      }
      c = next;
    }
    if (!directory && length != needed) {
      problems_.push_back(path + ": " + std::to_string(size) + " bytes in a chain of " + std::to_string(length) +
                          " clusters");
    }
  }

  fat::BlockDevice& device_;
  const fat::Geometry& g_;
  std::uint32_t firstFat_ = 0;
  std::uint8_t cache_[fat::kSectorSize] = {};
  std::uint32_t cachedSector_ = 0xFFFFFFFF;
  bool unreadable_ = false;
  std::vector<bool> owned_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> checkVolume(fat::BlockDevice& device) {
  std::uint8_t scratch[fat::kSectorSize];
  fat::Geometry g;
  if (fat::Error e = fat::findVolume(device, scratch, g); e != fat::Error::None) {
    return {std::string("no FAT volume: ") + fat::describe(e)};
  }
  return Checker(device, g).run();
}

}  // namespace sim
