#include "format.h"

#include <cstring>

#include "bytes.h"

namespace fat {

namespace {

constexpr std::uint32_t kFat16MinClusters = 4085;
constexpr std::uint32_t kFat16MaxClusters = 65524;
constexpr std::uint32_t kFat32MinClusters = 65525;
constexpr std::uint32_t kFat32MaxClusters = 0x0FFFFFF5 - 2;
constexpr std::uint32_t kRootEntries = 512;  // FAT16's fixed root: 32 sectors
constexpr std::uint32_t kFatCopies = 2;
constexpr std::uint8_t kMedia = 0xF8;        // a fixed disk

struct Layout {
  std::uint32_t reserved = 0;
  std::uint32_t rootSectors = 0;
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t clusters = 0;
};

// The FAT's size and the clusters it leaves, for a given cluster size: each depends on the
// other, so they are worked out together until they agree.
bool fit(std::uint32_t sectors, std::uint32_t bytesPerEntry, Layout& l) {
  const std::uint64_t fixed = std::uint64_t{l.reserved} + l.rootSectors;
  if (fixed >= sectors) return false;
  std::uint32_t fatSectors = 1;
  for (int round = 0; round < 8; ++round) {
    const std::uint64_t used = fixed + std::uint64_t{kFatCopies} * fatSectors;
    if (used >= sectors) return false;
    const std::uint32_t clusters = static_cast<std::uint32_t>((sectors - used) / l.sectorsPerCluster);
    const std::uint32_t needed =
        static_cast<std::uint32_t>((std::uint64_t{clusters + 2} * bytesPerEntry + kSectorSize - 1) / kSectorSize);
    if (needed <= fatSectors) {
      l.fatSectors = fatSectors;
      l.clusters = clusters;
      return true;
    }
    fatSectors = needed;
  }
  return false;
}

bool plan(std::uint32_t sectors, FatType type, Layout& l) {
  if (type == FatType::Fat16) {
    l.reserved = 1;
    l.rootSectors = kRootEntries * 32 / kSectorSize;
    // The smallest clusters that keep the count within FAT16's range.
    for (l.sectorsPerCluster = 1; l.sectorsPerCluster <= 64; l.sectorsPerCluster *= 2) {
      if (!fit(sectors, 2, l)) return false;
      if (l.clusters <= kFat16MaxClusters) return l.clusters >= kFat16MinClusters;
    }
    return false;
  }
  if (type != FatType::Fat32) return false;
  l.reserved = 32;
  l.rootSectors = 0;
  // 4 KiB clusters from 260 MiB, larger ones from 8 GiB on, as PC tools choose; smaller when
  // FAT32 would otherwise have too few.
  const std::uint64_t bytes = std::uint64_t{sectors} * kSectorSize;
  std::uint32_t wanted = bytes < (260ull << 20) ? 1 : bytes < (8ull << 30) ? 8 : bytes < (16ull << 30) ? 16 : 32;
  for (l.sectorsPerCluster = wanted; l.sectorsPerCluster >= 1; l.sectorsPerCluster /= 2) {
    if (fit(sectors, 4, l) && l.clusters >= kFat32MinClusters) return l.clusters <= kFat32MaxClusters;
  }
  return false;
}

void writeBootSector(std::uint8_t* b, std::uint32_t sectors, FatType type, const Layout& l, std::uint32_t serial) {
  std::memset(b, 0, kSectorSize);
  b[0] = 0xEB;  // jmp short over the parameters, then a halt loop
  b[1] = type == FatType::Fat32 ? 0x58 : 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "SLOTCOPY", 8);
  store16(b + 11, kSectorSize);
  b[13] = static_cast<std::uint8_t>(l.sectorsPerCluster);
  store16(b + 14, static_cast<std::uint16_t>(l.reserved));
  b[16] = kFatCopies;
  store16(b + 17, static_cast<std::uint16_t>(type == FatType::Fat32 ? 0 : kRootEntries));
  if (type != FatType::Fat32 && sectors < 65536) store16(b + 19, static_cast<std::uint16_t>(sectors));
  else store32(b + 32, sectors);
  b[21] = kMedia;
  store16(b + 24, 32);  // sectors per track and heads: a made-up geometry, as for any card
  store16(b + 26, 64);
  std::uint8_t* ext = b + 36;
  if (type == FatType::Fat32) {
    store32(b + 36, l.fatSectors);
    store16(b + 40, 0);  // every FAT copy mirrored
    store16(b + 42, 0);  // version 0.0
    store32(b + 44, 2);  // root directory's cluster
    store16(b + 48, 1);  // FSInfo
    store16(b + 50, 6);  // backup boot sector
    ext = b + 64;
  } else {
    store16(b + 22, static_cast<std::uint16_t>(l.fatSectors));
  }
  ext[0] = 0x80;  // drive number
  ext[2] = 0x29;  // extended signature: serial, label and type follow
  store32(ext + 3, serial);
  std::memcpy(ext + 7, "NO NAME    ", 11);
  std::memcpy(ext + 18, type == FatType::Fat32 ? "FAT32   " : "FAT16   ", 8);
  const std::size_t code = static_cast<std::size_t>(ext + 26 - b);
  b[code] = 0xF4;  // hlt; jmp back
  b[code + 1] = 0xEB;
  b[code + 2] = 0xFD;
  b[510] = 0x55;
  b[511] = 0xAA;
}

// Writes `count` zeroed sectors from `first`, several at a time.
bool zero(BlockDevice& device, std::uint32_t first, std::uint32_t count) {
  static const std::uint8_t zeros[64 * kSectorSize] = {};
  while (count > 0) {
    const std::uint32_t step = count < 64 ? count : 64;
    if (!device.writeSectors(first, step, zeros)) return false;
    first += step;
    count -= step;
  }
  return true;
}

}  // namespace

FatType defaultTypeFor(std::uint32_t sectors) {
  return std::uint64_t{sectors} * kSectorSize < (512ull << 20) ? FatType::Fat16 : FatType::Fat32;
}

Error format(BlockDevice& device, std::uint32_t sectors, FatType type, std::uint32_t serial) {
  Layout l;
  if (!plan(sectors, type, l)) return Error::NoFileSystem;
  const std::uint32_t device_sectors = device.sectorCount();
  if (device_sectors != 0 && sectors > device_sectors) return Error::NoFileSystem;

  const bool fat32 = type == FatType::Fat32;
  const std::uint32_t fatStart = l.reserved;
  const std::uint32_t rootStart = fatStart + kFatCopies * l.fatSectors;
  const std::uint32_t dataStart = rootStart + l.rootSectors;
  // Everything but the clusters starts empty; so does the root directory's cluster on FAT32.
  if (!zero(device, 0, dataStart + (fat32 ? l.sectorsPerCluster : 0))) return Error::Io;

  std::uint8_t sector[kSectorSize];
  writeBootSector(sector, sectors, type, l, serial);
  if (!device.writeSectors(0, 1, sector)) return Error::Io;
  if (fat32 && !device.writeSectors(6, 1, sector)) return Error::Io;

  if (fat32) {
    std::memset(sector, 0, kSectorSize);
    store32(sector, 0x41615252);
    store32(sector + 484, 0x61417272);
    store32(sector + 488, l.clusters - 1);  // all free but the root's
    store32(sector + 492, 3);               // where to look for one
    store32(sector + 508, 0xAA550000);
    if (!device.writeSectors(1, 1, sector) || !device.writeSectors(7, 1, sector)) return Error::Io;
  }

  // The FAT's first entries: the media byte, a clean-shutdown mark, and the root's one-cluster
  // chain on FAT32.
  std::memset(sector, 0, kSectorSize);
  if (fat32) {
    store32(sector, 0x0FFFFF00 | kMedia);
    store32(sector + 4, 0x0FFFFFFF);
    store32(sector + 8, 0x0FFFFFFF);
  } else {
    store16(sector, 0xFF00 | kMedia);
    store16(sector + 2, 0xFFFF);
  }
  for (std::uint32_t copy = 0; copy < kFatCopies; ++copy) {
    if (!device.writeSectors(fatStart + copy * l.fatSectors, 1, sector)) return Error::Io;
  }
  return Error::None;
}

}  // namespace fat
