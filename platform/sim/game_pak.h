// A GBA cartridge: a ROM image and at most one backup chip. Without a chip the SRAM window is
// not driven and reads 0xFF, as on an empty slot.
//
// A serial EEPROM is selected by cartridge address line A23 (ROM offset bit 24): with a ROM of
// 16 MiB or less it answers in the whole upper half of the ROM window (0x09000000-0x09FFFFFF),
// with a 32 MiB ROM only in its last 256 bytes (0x09FFFF00-0x09FFFFFF), where the ROM's own
// bytes can then not be read (GBATEK, GBA Cart Backup EEPROM).
//
// A flaky contact can be set on one byte of the ROM or of the save (BackupChip::setFlakyByte):
// one read of it, the `pass`-th, comes back with a bit wrong.
//
// A slow ROM (setSlowRom) needs a longer first access than the DS's fastest: at a faster setting
// its chip has not driven the bus when the slot latches it, and every read gives the address
// back, as open bus past a ROM's end (GBATEK, GBA Unpredictable Things: games run their ROM at 3
// wait states, the DS's 8-cycle setting).
#pragma once

#include <algorithm>
#include <memory>
#include <optional>

#include "backup_chip.h"
#include "cartridge.h"
#include "eeprom_chip.h"
#include "rom_image.h"

namespace sim {

struct FlakyByte {
  enum class In : std::uint8_t { Save, Rom };
  In in = In::Save;
  std::uint32_t offset = 0;  // the save's byte (as in the chip's contents) or the ROM's
  unsigned pass = 1;         // the read of that byte that goes wrong: 1 is the first
  bool onward = false;       // and every read after it (a save's byte only)
};

class GamePak : public Cartridge {
 public:
  static constexpr std::uint32_t kEepromSmallRomStart = 0x01000000;  // ROM offsets, ROMs up to 16 MiB
  static constexpr std::uint32_t kEepromLargeRomStart = 0x01FFFF00;  // 32 MiB ROMs

  GamePak(RomImage rom, std::unique_ptr<BackupChip> backup)
      : rom_(std::move(rom)), backup_(std::move(backup)), eeprom_(dynamic_cast<EepromChip*>(backup_.get())) {}

  std::uint16_t readRom(std::uint32_t offset, const RomCycle& cycle = {}) override {
    if (eeprom_ && offset >= eepromStart()) {
      // What the chip leaves alone still holds the address, as past the ROM's end.
      const auto open = static_cast<std::uint16_t>(offset / 2);
      const std::optional<unsigned> bit = eeprom_->serialRead(cycle);
      return bit ? static_cast<std::uint16_t>((open & ~1u) | *bit) : open;
    }
    if (cycle.firstCycles < slowRomCycles_) return static_cast<std::uint16_t>(offset / 2);
    const std::uint16_t half = rom_.read(offset);
    if (!flakyRom_ || flakyRom_->offset >> 1 != offset >> 1 || ++flakyRomReads_ != flakyRom_->pass) return half;
    return static_cast<std::uint16_t>(half ^ (1u << (8 * (flakyRom_->offset & 1))));
  }
  void writeRom(std::uint32_t offset, std::uint16_t value, const RomCycle& cycle = {}) override {
    if (eeprom_ && offset >= eepromStart()) eeprom_->serialWrite(value, cycle);
  }
  std::uint8_t readSram(std::uint32_t offset) override { return backup_ ? backup_->read(offset) : 0xFF; }
  void writeSram(std::uint32_t offset, std::uint8_t value) override {
    if (backup_) backup_->write(offset, value);
  }

  unsigned sramMinimumCycles() const override { return backup_ ? backup_->minimumCycles() : 0; }

  const RomImage& rom() const { return rom_; }
  BackupChip* backup() const { return backup_.get(); }
  EepromChip* eeprom() const { return eeprom_; }

  // How much of the ROM window, from its start, reads as the image's bytes and nothing else.
  std::uint32_t plainRomBytes() const {
    if (slowRomCycles_) return 0;  // what a read gives depends on the slot's timing
    return std::min(static_cast<std::uint32_t>(rom_.size()), plainWindowBytes());
  }
  // How much of it reads as the image's bytes or, past their end, as the open bus (rom_image.h),
  // which a slow ROM leaves as it is at every timing.
  std::uint32_t plainWindowBytes() const {
    std::uint32_t bytes = RomImage::kMaxBytes;
    if (eeprom_ && bytes > eepromStart()) bytes = eepromStart();
    if (flakyRom_ && bytes > (flakyRom_->offset & ~1u)) bytes = flakyRom_->offset & ~1u;
    return bytes;
  }
  std::uint32_t eepromStart() const {
    return rom_.size() > kEepromSmallRomStart ? kEepromLargeRomStart : kEepromSmallRomStart;
  }

  void setFlaky(const FlakyByte& flaky) {
    if (flaky.in == FlakyByte::In::Save) {
      if (backup_) backup_->setFlakyByte(flaky.offset, flaky.pass, flaky.onward);
      return;
    }
    flakyRom_ = flaky;
    flakyRomReads_ = 0;
  }
  // The ROM answers only at a first access of at least `cycles` (8: the games' own timing); 0:
  // at every setting.
  void setSlowRom(unsigned cycles) { slowRomCycles_ = cycles; }

 private:
  RomImage rom_;
  std::unique_ptr<BackupChip> backup_;
  EepromChip* eeprom_;  // the backup chip, when it is one: it also answers on the ROM bus
  std::optional<FlakyByte> flakyRom_;
  unsigned flakyRomReads_ = 0;
  unsigned slowRomCycles_ = 0;
};

}  // namespace sim
