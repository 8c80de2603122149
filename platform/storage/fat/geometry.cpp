#include "geometry.h"

#include "bytes.h"

namespace fat {

namespace {

// Cluster counts that decide the FAT's width, by the rule every FAT implementation shares.
constexpr std::uint32_t kMaxFat12Clusters = 4084;
constexpr std::uint32_t kMaxFat16Clusters = 65524;

bool isPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool hasSignature(const std::uint8_t* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

}  // namespace

Error parseBootSector(const std::uint8_t* boot, std::uint32_t sector, std::uint32_t limit, Geometry& out) {
  const bool jump = boot[0] == 0xEB || boot[0] == 0xE9;
  const std::uint32_t bytesPerSector = load16(boot + 11);
  const std::uint32_t sectorsPerCluster = boot[13];
  const std::uint32_t reserved = load16(boot + 14);
  const std::uint32_t fats = boot[16];
  const std::uint32_t rootEntries = load16(boot + 17);
  const std::uint32_t total16 = load16(boot + 19);
  const std::uint32_t fatSize16 = load16(boot + 22);
  const std::uint32_t total32 = load32(boot + 32);
  const std::uint32_t fatSize32 = load32(boot + 36);

  if (!jump || bytesPerSector != kSectorSize || !isPowerOfTwo(sectorsPerCluster) ||
      sectorsPerCluster > 128 || reserved == 0 || fats == 0 || fats > 4) {
    return Error::NoFileSystem;
  }
  const std::uint32_t total = total16 != 0 ? total16 : total32;
  const std::uint32_t fatSize = fatSize16 != 0 ? fatSize16 : fatSize32;
  // Every region is summed in 64 bits: a hostile FAT size must not wrap the data region round
  // to the partition table. Reserved sectors, tables, root and data then follow each other
  // without overlap, all inside the volume.
  const std::uint64_t rootSectors = (std::uint64_t{rootEntries} * 32 + kSectorSize - 1) / kSectorSize;
  const std::uint64_t metadata = std::uint64_t{reserved} + std::uint64_t{fats} * fatSize + rootSectors;
  if (fatSize == 0 || total <= metadata) return Error::NoFileSystem;
  // The volume's last sector must have a number.
  if (std::uint64_t{sector} + total > std::uint64_t{kMaxSectors} + 1) return Error::NoFileSystem;

  Geometry g;
  g.volumeStart = sector;
  g.volumeSectors = total;
  g.sectorsPerCluster = sectorsPerCluster;
  g.fatStart = sector + reserved;
  g.fatSectors = fatSize;
  g.fatCopies = fats;
  g.rootSectors = static_cast<std::uint32_t>(rootSectors);
  g.rootStart = g.fatStart + fats * fatSize;
  g.dataStart = g.rootStart + g.rootSectors;
  g.clusterCount = static_cast<std::uint32_t>((total - metadata) / sectorsPerCluster);

  if (g.clusterCount <= kMaxFat12Clusters) {
    g.type = FatType::Fat12;
  } else if (g.clusterCount <= kMaxFat16Clusters) {
    g.type = FatType::Fat16;
  } else {
    g.type = FatType::Fat32;
    if (rootEntries != 0 || fatSize16 != 0) return Error::NoFileSystem;
    const std::uint16_t flags = load16(boot + 40);
    if (flags & 0x80) {  // mirroring off: only the active FAT is used and written
      g.firstWrittenFat = flags & 0x0F;
      if (g.firstWrittenFat >= fats) return Error::NoFileSystem;
      g.fatCopies = 1;
    }
    g.rootCluster = load32(boot + 44);
    const std::uint32_t fsInfo = load16(boot + 48);
    g.fsInfoSector = fsInfo != 0 && fsInfo != 0xFFFF && fsInfo < reserved ? sector + fsInfo : 0;
  }
  if (g.type != FatType::Fat32 && rootEntries == 0) return Error::NoFileSystem;

  // A table too short for the clusters the size implies: use only what it can describe.
  const std::uint64_t entryBits = g.type == FatType::Fat12 ? 12 : g.type == FatType::Fat16 ? 16 : 32;
  const std::uint64_t entries = std::uint64_t{fatSize} * kSectorSize * 8 / entryBits;
  if (entries < 3) return Error::NoFileSystem;
  if (g.clusterCount > entries - 2) g.clusterCount = static_cast<std::uint32_t>(entries - 2);
  if (g.type == FatType::Fat32 && !g.isDataCluster(g.rootCluster)) return Error::NoFileSystem;

  // A FAT volume, but larger than where it was found (its partition, or the card when the
  // card tells its size): its last clusters would be written over whatever follows.
  if (limit != 0 && total > limit) return Error::Corrupt;
  out = g;
  return Error::None;
}

Error findVolume(BlockDevice& device, std::uint8_t* scratch, Geometry& out) {
  // A card that tells its size bounds everything on it; the DS's cards do not, so there the
  // partition table is the only bound a volume has.
  const std::uint32_t cardSectors = device.sectorCount();
  if (!device.readSectors(0, 1, scratch)) return Error::Io;
  const Error whole = parseBootSector(scratch, 0, cardSectors, out);
  if (whole != Error::NoFileSystem) return whole;
  if (!hasSignature(scratch)) return Error::NoFileSystem;

  // The first partition of the table that is in use.
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  for (int i = 0; i < 4 && start == 0; ++i) {
    const std::uint8_t* entry = scratch + 446 + 16 * i;
    if (entry[4] != 0) {
      start = load32(entry + 8);
      length = load32(entry + 12);
    }
  }
  if (start == 0 || length == 0) return Error::NoFileSystem;
  if (cardSectors != 0) {
    if (start >= cardSectors) return Error::NoFileSystem;
    if (length > cardSectors - start) length = cardSectors - start;  // the card ends first
  }
  if (!device.readSectors(start, 1, scratch)) return Error::Io;
  return parseBootSector(scratch, start, length, out);
}

}  // namespace fat
