// A card that lives in the host's memory: a fresh card for a directory of files, which nobody
// else reads while the program runs. Only the parts written take memory, 2 MiB at a time (one
// huge page where the host allows it, so that filling a card costs few page faults); the rest
// reads as zeros, like a freshly erased card.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "fat/block_device.h"

namespace sim {

class MemoryCard : public fat::BlockDevice {
 public:
  explicit MemoryCard(std::uint32_t sectors) : sectors_(sectors) {}
  ~MemoryCard() override;
  MemoryCard(const MemoryCard&) = delete;
  MemoryCard& operator=(const MemoryCard&) = delete;

  std::uint32_t sectorCount() const override { return sectors_; }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override;
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override;

  // Writes the whole card into an image file at `path`, leaving holes where nothing was
  // written; false when the file cannot be written.
  bool saveImage(const std::string& path) const;

 private:
  static constexpr std::uint32_t kChunkSectors = 4096;  // 2 MiB
  static constexpr std::size_t kChunkBytes = std::size_t{kChunkSectors} * fat::kSectorSize;

  bool inRange(std::uint32_t first, std::uint32_t count) const { return first <= sectors_ && count <= sectors_ - first; }

  std::uint32_t sectors_;
  std::unordered_map<std::uint32_t, std::uint8_t*> chunks_;  // mapped, zeroed until written
};

}  // namespace sim
