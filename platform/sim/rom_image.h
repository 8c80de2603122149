// A cartridge's ROM on the slot's 16-bit bus: up to 32 MiB. Past the image's end nothing drives
// the multiplexed address/data bus, so a read returns the address the slot itself put there:
// the low 16 bits of offset / 2 (GBATEK, GBA Unpredictable Things).
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class RomImage {
 public:
  static constexpr std::size_t kMaxBytes = 32u << 20;
  // The image's bytes, for reading it as plain memory; null when there are none.
  const std::uint8_t* data() const { return size() ? &bytes_[0] : nullptr; }

  RomImage() = default;  // no ROM at all: every read is open bus
  // `image` holds an even number of bytes, at most kMaxBytes.
  explicit RomImage(std::vector<std::uint8_t> image);

  std::uint16_t read(std::uint32_t offset) const {
    if (offset + 1 < bytes_.size()) return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    return static_cast<std::uint16_t>(offset / 2);
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace sim
