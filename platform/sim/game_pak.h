// A GBA cartridge: a ROM image and at most one backup chip. Without a chip the SRAM window is
// not driven and reads 0xFF, as on an empty slot.
#pragma once

#include <memory>

#include "backup_chip.h"
#include "cartridge.h"
#include "rom_image.h"

namespace sim {

class GamePak : public Cartridge {
 public:
  GamePak(RomImage rom, std::unique_ptr<BackupChip> backup) : rom_(std::move(rom)), backup_(std::move(backup)) {}

  std::uint16_t readRom(std::uint32_t offset) override { return rom_.read(offset); }
  std::uint8_t readSram(std::uint32_t offset) override { return backup_ ? backup_->read(offset) : 0xFF; }
  void writeSram(std::uint32_t offset, std::uint8_t value) override {
    if (backup_) backup_->write(offset, value);
  }

  unsigned sramMinimumCycles() const override { return backup_ ? backup_->minimumCycles() : 0; }

  const RomImage& rom() const { return rom_; }
  BackupChip* backup() const { return backup_.get(); }

 private:
  RomImage rom_;
  std::unique_ptr<BackupChip> backup_;
};

}  // namespace sim
