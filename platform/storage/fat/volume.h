// A mounted volume: the device, its layout, the FAT and the one sector buffer that directory
// entries and file data pass through.
#pragma once

#include <cstdint>

#include "block_device.h"
#include "fat_table.h"
#include "geometry.h"
#include "sector_cache.h"

namespace fat {

// A time stamp in the packed form directory entries hold.
struct DosTime {
  std::uint16_t date;  // (year - 1980) << 9 | month << 5 | day
  std::uint16_t time;  // hours << 11 | minutes << 5 | seconds / 2
};

struct Volume {
  BlockDevice* device = nullptr;
  Geometry geometry;
  FatTable fat;
  SectorCache data;

  // The first cluster that names the root directory: 0 for the fixed root of FAT12/16.
  std::uint32_t rootCluster() const { return geometry.type == FatType::Fat32 ? geometry.rootCluster : 0; }
};

}  // namespace fat
