// Serial EEPROM (512 bytes or 8 KiB). It sits in the top of the ROM address space and is spoken
// to with bit streams, not on the SRAM window, so the window reads like an empty slot (0xFF)
// and ignores writes. The serial protocol is not modelled: nothing here uses it. The chip
// keeps the contents it was given, so they can be saved back unchanged.
// (GBATEK, GBA Cart Backup EEPROM)
#pragma once

#include <vector>

#include "backup_chip.h"

namespace sim {

class EepromChip : public BackupChip {
 public:
  static constexpr std::size_t kSmallBytes = 512;
  static constexpr std::size_t kLargeBytes = 8 * 1024;

  explicit EepromChip(std::size_t bytes = kLargeBytes);  // erased: every byte 0xFF
  // `image` must hold kSmallBytes or kLargeBytes.
  explicit EepromChip(std::vector<std::uint8_t> image);

  std::uint8_t read(std::uint32_t) override { return 0xFF; }
  void write(std::uint32_t, std::uint8_t) override {}
  unsigned minimumCycles() const override { return 0; }  // nothing of it is on the SRAM window
  std::span<const std::uint8_t> contents() const override { return memory_; }

 private:
  std::vector<std::uint8_t> memory_;
};

}  // namespace sim
