// A card in memory for the fuzz target and the host tests: the sectors it was given, zeros
// past them up to the size it reports (or up to sector 2^32 - 1 when, like the DS's cards, it
// reports none), and a record of every write, so that a test can tell where the file system
// wrote. Host-only.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "fat/block_device.h"

namespace fatfuzz {

class MemoryCard : public fat::BlockDevice {
 public:
  static constexpr std::uint32_t kSector = fat::kSectorSize;

  // `sectors` whole sectors from `data`; `reported` is what sectorCount() says (0: nothing).
  MemoryCard(const std::uint8_t* data, std::size_t sectors, std::uint32_t reported)
      : image_(data, data + sectors * kSector), reported_(reported) {}

  std::uint32_t sectorCount() const override { return reported_; }

  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    if (!inRange(first, count)) return false;
    sectorsRead += count;
    auto* dest = static_cast<std::uint8_t*>(out);
    for (std::uint32_t i = 0; i < count; ++i) std::memcpy(dest + i * kSector, sector(std::uint64_t{first} + i), kSector);
    return true;
  }

  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    writes.push_back({first, count});
    if (!inRange(first, count)) return false;
    const auto* src = static_cast<const std::uint8_t*>(in);
    for (std::uint32_t i = 0; i < count; ++i) std::memcpy(writable(std::uint64_t{first} + i), src + i * kSector, kSector);
    return true;
  }

  // A sector's bytes as they are now.
  const std::uint8_t* sector(std::uint64_t s) const {
    static const std::array<std::uint8_t, kSector> kZeros{};
    if (s < image_.size() / kSector) return image_.data() + s * kSector;
    const auto it = beyond_.find(s);
    return it != beyond_.end() ? it->second.data() : kZeros.data();
  }
  std::uint8_t* writable(std::uint64_t s) {
    return s < image_.size() / kSector ? image_.data() + s * kSector : beyond_[s].data();
  }

  struct Write {
    std::uint32_t first;
    std::uint32_t count;
  };
  std::vector<Write> writes;
  std::uint64_t sectorsRead = 0;

 private:
  bool inRange(std::uint32_t first, std::uint32_t count) const {
    const std::uint64_t end = reported_ != 0 ? reported_ : std::uint64_t{1} << 32;
    return std::uint64_t{first} + count <= end;
  }

  std::vector<std::uint8_t> image_;
  std::map<std::uint64_t, std::array<std::uint8_t, kSector>> beyond_;
  std::uint32_t reported_;
};

}  // namespace fatfuzz
