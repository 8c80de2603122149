// A disk image file on the host as a block device: for tests and tools, never on the handheld.
#pragma once

#include <cstdint>
#include <string>

#include "block_device.h"

namespace fat {

class ImageFileDevice : public BlockDevice {
 public:
  // Opens an existing image for reading and writing, or only for reading when `readOnly` (a
  // card whose write-protect switch is on: every write fails); check isOpen().
  explicit ImageFileDevice(const std::string& path, bool readOnly = false);
  ~ImageFileDevice() override;
  ImageFileDevice(const ImageFileDevice&) = delete;
  ImageFileDevice& operator=(const ImageFileDevice&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  std::uint32_t sectorCount() const override { return sectors_; }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override;
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override;

  // Traffic so far, for measuring how hard the file system works a card.
  struct Counters {
    std::uint64_t readCalls = 0;
    std::uint64_t sectorsRead = 0;
    std::uint64_t writeCalls = 0;
    std::uint64_t sectorsWritten = 0;
  };
  const Counters& counters() const { return counters_; }

 private:
  bool inRange(std::uint32_t first, std::uint32_t count) const;

  int fd_ = -1;
  bool readOnly_ = false;
  std::uint32_t sectors_ = 0;
  Counters counters_;
};

}  // namespace fat
