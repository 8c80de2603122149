// Where a FAT volume keeps its tables, root directory and clusters, read from its boot sector
// (BIOS parameter block), and how a volume is found on a card: in sector 0 itself or in the
// first partition of a master boot record.
#pragma once

#include <cstdint>

#include "block_device.h"
#include "error.h"

namespace fat {

enum class FatType : std::uint8_t { Fat12, Fat16, Fat32 };

struct Geometry {
  FatType type = FatType::Fat12;
  std::uint32_t volumeStart = 0;        // sector of the boot sector
  std::uint32_t volumeSectors = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t fatStart = 0;           // first sector of the first FAT
  std::uint32_t fatSectors = 0;         // sectors of one FAT
  std::uint32_t fatCopies = 0;          // copies written on every change
  std::uint32_t firstWrittenFat = 0;    // FAT32 may name one active FAT instead of mirroring
  std::uint32_t rootStart = 0;          // FAT12/16: fixed root directory
  std::uint32_t rootSectors = 0;
  std::uint32_t rootCluster = 0;        // FAT32: the root directory's first cluster
  std::uint32_t dataStart = 0;          // sector of cluster 2
  std::uint32_t clusterCount = 0;       // data clusters are 2 .. clusterCount + 1
  std::uint32_t fsInfoSector = 0;       // FAT32 free-space summary; 0 when absent

  std::uint32_t clusterBytes() const { return sectorsPerCluster * kSectorSize; }
  std::uint32_t clusterSector(std::uint32_t cluster) const {
    return dataStart + (cluster - 2) * sectorsPerCluster;
  }
  bool isDataCluster(std::uint32_t cluster) const {
    return cluster >= 2 && cluster - 2 < clusterCount;
  }
};

inline constexpr std::uint32_t kMaxSectors = 0xFFFFFFFF;  // sector numbers are 32 bits

// Reads the parameter block of a boot sector found at `sector`: NoFileSystem when it is not
// one, Corrupt when its regions do not fit in the `limit` sectors it may take (0: no limit
// known).
Error parseBootSector(const std::uint8_t* boot, std::uint32_t sector, std::uint32_t limit, Geometry& out);

// Finds the volume: sector 0 when it is a FAT boot sector, else the first partition of the MBR,
// and makes sure it fits in that partition and on the card.
// `scratch` is one sector of working space.
Error findVolume(BlockDevice& device, std::uint8_t* scratch, Geometry& out);

}  // namespace fat
