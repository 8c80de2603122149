// A cartridge's ROM on the slot's 16-bit bus: up to 32 MiB. Past the image's end nothing drives
// the multiplexed address/data bus, so a read returns the address the slot itself put there:
// the low 16 bits of offset / 2 (GBATEK, GBA Unpredictable Things).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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
  // The first `bytes` bytes of the file at `path` (an even number, at most kMaxBytes), mapped
  // read-only: a 32 MiB ROM is neither copied nor zero-filled. Throws std::system_error when the
  // file cannot be opened or mapped, is no regular file, or holds fewer bytes.
  static RomImage fromFile(const std::filesystem::path& path, std::size_t bytes);

  std::uint16_t read(std::uint32_t offset) const {
    if (offset + 1 < size_) return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    return static_cast<std::uint16_t>(offset / 2);
  }
  std::size_t size() const { return size_; }

  // The open bus as plain memory: what any kOpenBusPeriod-aligned stretch of the window past the
  // image's end reads, halfwords counting 0 to 0xFFFF, so that such reads cost what the image's
  // own do (bus.h).
  static constexpr std::size_t kOpenBusPeriod = 0x10000 * 2;
  static const std::uint8_t* openBusPeriod();

 private:
  RomImage(std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size);

  // The bytes never change once loaded, so copies of an image share them.
  std::shared_ptr<const std::uint8_t[]> owner_;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sim
