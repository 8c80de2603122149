// Makes a fresh FAT16 or FAT32 volume in sector 0 of a device, without a partition table, laid
// out as PC tools lay out theirs: two FATs, a 512-entry root directory on FAT16, FSInfo and a
// backup boot sector on FAT32.
#pragma once

#include <cstdint>

#include "block_device.h"
#include "error.h"
#include "geometry.h"

namespace fat {

// The type a card of `sectors` gets when nobody asks for one: FAT16 below 512 MiB, as
// cards of that size come, else FAT32.
FatType defaultTypeFor(std::uint32_t sectors);

// Formats the first `sectors` sectors. NoFileSystem when a volume of that type cannot have
// that size (FAT16 wants 4,085 to 65,524 clusters, FAT32 at least 65,525), Io when the device
// refuses a write. FAT12 is not made.
Error format(BlockDevice& device, std::uint32_t sectors, FatType type, std::uint32_t serial = 0x51C0C0DE);

}  // namespace fat
