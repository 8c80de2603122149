// Where a FAT volume's sectors come from: a card through the loader's driver on the handheld,
// an image file on the host.
#pragma once

#include <cstdint>

namespace fat {

inline constexpr std::uint32_t kSectorSize = 512;

class BlockDevice {
 public:
  virtual ~BlockDevice() = default;

  // Number of 512-byte sectors, or 0 when the device cannot tell (a card driver that only
  // reads and writes); the volume's own size is then taken on trust.
  virtual std::uint32_t sectorCount() const = 0;

  // Each moves `count` whole sectors starting at `first`; false when the device failed.
  // Buffers carry no alignment promise: a driver that needs one copies through its own.
  virtual bool readSectors(std::uint32_t first, std::uint32_t count, void* out) = 0;
  virtual bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) = 0;
};

}  // namespace fat
