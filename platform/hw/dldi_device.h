// The card behind the storage driver a loader patched into the image (dldi_stub.S), as a block
// device for the FAT file system. Every driver call is wrapped in the data cache maintenance a
// DMA needs (cache.h), and the driver sees only buffers aligned to a cache line.
#pragma once

#include <cstdint>

#include "fat/block_device.h"

namespace ds::hw {

// The driver's interface: the head of the patched area, at the offsets loaders write it.
struct DldiInterface {
  std::uint32_t magic;
  char signature[8];
  std::uint8_t version;
  std::uint8_t driverSizeLog2;
  std::uint8_t fixSections;
  std::uint8_t spaceLog2;
  char name[48];
  std::uint32_t addresses[8];  // run-time start, data end, glue, GOT and bss ranges
  char ioType[4];
  std::uint32_t features;
  // Each returns non-zero on success; a driver's "true" need not be 1.
  int (*startup)();
  int (*isInserted)();
  int (*readSectors)(std::uint32_t sector, std::uint32_t count, void* buffer);
  int (*writeSectors)(std::uint32_t sector, std::uint32_t count, const void* buffer);
  int (*clearStatus)();
  int (*shutdown)();
};

// What the driver was asked to do since start(): the measure of how well the card is used
// (every call pays the card's command and busy time). Plain words at fixed offsets, so that a
// debugger can read them on a console. Writes before the volume's data region (boot sector,
// FSInfo, FATs, a FAT16 root directory) are metadata; the rest are data, which on FAT32 also
// counts directory sectors, each a call of one sector.
struct DriverCounts {
  std::uint32_t dataCalls;
  std::uint32_t dataSectors;
  std::uint32_t largestDataCall;  // sectors
  std::uint32_t metadataCalls;
  std::uint32_t metadataSectors;
  std::uint32_t readCalls;
  std::uint32_t readSectors;
};

class DldiDevice : public fat::BlockDevice {
 public:
  explicit DldiDevice(const DldiInterface& driver) : driver_(driver) {}

  // Starts the driver and asks it for a card; false when it is the unpatched stub, when the
  // card does not answer, or when there is none.
  bool start();

  // Drivers report no size; the volume's own is taken.
  std::uint32_t sectorCount() const override { return 0; }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override;
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override;

  // The first sector of the mounted volume's data region; until it is set, every write is data.
  void setDataStart(std::uint32_t sector) { dataStart_ = sector; }
  const DriverCounts& counts() const { return counts_; }

 private:
  // One driver call on a line-aligned buffer, with the cache made safe around it.
  bool readDirect(std::uint32_t first, std::uint32_t count, void* out);
  bool writeDirect(std::uint32_t first, std::uint32_t count, const void* in);

  const DldiInterface& driver_;
  std::uint32_t dataStart_ = 0;
  DriverCounts counts_{};
};

// The area in this image.
extern "C" const DldiInterface dldi_area;

}  // namespace ds::hw
