// A cartridge's backup memory as seen through the GBA slot's 8-bit SRAM window (64 KiB).
#pragma once

#include <cstdint>
#include <span>

namespace sim {

class BackupChip {
 public:
  virtual ~BackupChip() = default;
  // `offset` is below 64 KiB: the window's own offset, whatever the chip's size.
  virtual std::uint8_t read(std::uint32_t offset) = 0;
  virtual void write(std::uint32_t offset, std::uint8_t value) = 0;
  // Everything the chip holds, in its own order (flash: bank 0 then bank 1), for saving to a file.
  virtual std::span<const std::uint8_t> contents() const = 0;
};

}  // namespace sim
