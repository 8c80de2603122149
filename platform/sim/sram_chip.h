// Battery-backed SRAM or FRAM: 32 KiB, byte access only. The chip decodes 15 address lines, so
// it appears twice in the 64 KiB window (offset & 0x7FFF). (GBATEK, GBA Cart Backup SRAM/FRAM)
#pragma once

#include <array>
#include <vector>

#include "backup_chip.h"

namespace sim {

class SramChip : public BackupChip {
 public:
  static constexpr std::size_t kBytes = 32 * 1024;

  SramChip();  // erased: every byte 0xFF
  // `image` must hold exactly kBytes.
  explicit SramChip(const std::vector<std::uint8_t>& image);

  std::uint8_t read(std::uint32_t offset) override {
    return throughContact(offset & (kBytes - 1), memory_[offset & (kBytes - 1)]);
  }
  void write(std::uint32_t offset, std::uint8_t value) override { memory_[offset & (kBytes - 1)] = value; }
  std::span<const std::uint8_t> contents() const override { return memory_; }

 private:
  std::array<std::uint8_t, kBytes> memory_;
};

}  // namespace sim
