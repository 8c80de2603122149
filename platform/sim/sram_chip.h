// Battery-backed SRAM or FRAM, byte access only: 32 KiB, the games' size, or 64 KiB, which a few
// reproduction cartridges carry. A 32 KiB chip decodes 15 address lines, so it appears twice in
// the 64 KiB window (offset & 0x7FFF); a 64 KiB one fills it. (GBATEK, GBA Cart Backup SRAM/FRAM)
#pragma once

#include <vector>

#include "backup_chip.h"

namespace sim {

class SramChip : public BackupChip {
 public:
  static constexpr std::size_t kBytes = 32 * 1024;
  static constexpr std::size_t kLargeBytes = 64 * 1024;

  explicit SramChip(std::size_t bytes = kBytes);  // erased: every byte 0xFF
  // `image` must hold kBytes or kLargeBytes: the chip's size.
  explicit SramChip(const std::vector<std::uint8_t>& image);

  std::uint8_t read(std::uint32_t offset) override {
    const std::uint32_t at = offset & mask();
    return throughContact(at, memory_[at]);
  }
  void write(std::uint32_t offset, std::uint8_t value) override { memory_[offset & mask()] = value; }
  std::span<const std::uint8_t> contents() const override { return memory_; }

 private:
  std::uint32_t mask() const { return static_cast<std::uint32_t>(memory_.size() - 1); }

  std::vector<std::uint8_t> memory_;
};

}  // namespace sim
