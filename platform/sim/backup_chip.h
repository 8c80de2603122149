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
  // The access time the chip needs on the SRAM window, in bus cycles. SRAM, FRAM and flash
  // chips are all held to the slowest setting, 18 cycles: none here is documented to take less.
  virtual unsigned minimumCycles() const { return kSlowestCycles; }

  static constexpr unsigned kSlowestCycles = 18;
};

}  // namespace sim
