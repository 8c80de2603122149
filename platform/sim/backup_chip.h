// A cartridge's backup memory as seen through the GBA slot's 8-bit SRAM window (64 KiB).
#pragma once

#include <cstdint>
#include <optional>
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

  // A dirty contact: the `pass`-th read of the byte at `offset` (the chip's own offset, as in
  // contents()) comes back with bit 0 wrong; every other read of it, before and after, is right.
  // With `onward`, every read from the `pass`-th on is wrong: a contact that has gone bad.
  void setFlakyByte(std::uint32_t offset, unsigned pass, bool onward = false) {
    flakyOffset_ = offset;
    flakyPass_ = pass;
    flakyOnward_ = onward;
    flakyReads_ = 0;
  }

 protected:
  // A data byte on its way out of the chip.
  std::uint8_t throughContact(std::uint32_t offset, std::uint8_t value) {
    if (flakyOffset_ != offset) return value;
    ++flakyReads_;
    if (flakyReads_ != flakyPass_ && !(flakyOnward_ && flakyReads_ > flakyPass_)) return value;
    return static_cast<std::uint8_t>(value ^ 0x01);
  }

 private:
  std::optional<std::uint32_t> flakyOffset_;
  unsigned flakyPass_ = 0;
  bool flakyOnward_ = false;
  unsigned flakyReads_ = 0;
};

}  // namespace sim
