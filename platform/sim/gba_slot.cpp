/*
 * Routes each slot access to the inserted cartridge or, with none, to the empty slot's bus values,
 * after checking that the accessing processor owns the slot. Timing comes from the accessor's own
 * bits: ROM reads pass both access times to the cartridge, and SRAM accesses faster than the
 * cartridge's minimum garble reads and drop writes. Both read paths count the access before the
 * ownership check.
 */
#include "gba_slot.h"

#include <array>
#include <vector>

#include "rom_image.h"
#include "width.h"

namespace sim {

bool GbaSlot::ioRead(std::uint32_t address, std::uint8_t& byte) const {
  return readLane(exmemcnt, kExmemcnt, address, byte);
}

bool GbaSlot::ioWrite(std::uint32_t address, std::uint8_t byte) {
  return writeLane(exmemcnt, kExmemcnt, address, byte);
}

// Worked example: at 10 cycles offset 0x10 gives 0x0008 | 0xFE08 = 0xFE08; at 6 or 8 cycles it
// gives 0x0008.
std::uint16_t GbaSlot::emptyRom(std::uint32_t offset, unsigned romCycles) {
  const auto address = static_cast<std::uint16_t>(offset / 2);
  switch (romCycles) {
    case 10: return static_cast<std::uint16_t>(address | 0xFE08);
    case 18: return 0xFFFF;
    default: return address;
  }
}

const std::uint8_t* GbaSlot::emptyRomPeriod() const {
  using Period = std::vector<std::uint8_t>;
  // Built once, for all four settings in EXMEMCNT order (10, 8, 6, 18 cycles); each halfword is
  // stored low byte first, as the bus reads it.
  static const std::array<Period, 4> periods = [] {
    std::array<Period, 4> made;
    for (unsigned setting = 0; setting < made.size(); ++setting) {
      made[setting].resize(RomImage::kOpenBusPeriod);
      for (std::uint32_t offset = 0; offset < RomImage::kOpenBusPeriod; offset += 2) {
        const std::uint16_t half = emptyRom(offset, accessCycles(setting));
        made[setting][offset] = static_cast<std::uint8_t>(half);
        made[setting][offset + 1] = static_cast<std::uint8_t>(half >> 8);
      }
    }
    return made;
  }();
  // Chosen by the ARM9's bits 2-3 only, not the ARM7's copy.
  return periods[(exmemcnt >> 2) & 0x3].data();
}

std::uint16_t GbaSlot::readRom(std::uint32_t offset, SlotAccess by) {
  ++romReads;
  if (!owns(by.cpu)) return 0;
  return cartridge_ ? cartridge_->readRom(offset, cycleOf(by)) : emptyRom(offset, romCycles(by.cpu));
}

void GbaSlot::writeRom(std::uint32_t offset, std::uint16_t value, SlotAccess by) {
  if (owns(by.cpu) && cartridge_) cartridge_->writeRom(offset, value, cycleOf(by));
}

std::uint8_t GbaSlot::readSram(std::uint32_t offset, SlotAccess by) {
  ++sramReads;
  if (!owns(by.cpu)) return 0;
  if (!cartridge_) return 0xFF;
  const std::uint8_t byte = cartridge_->readSram(offset);
  if (!sramTooFast(by.cpu)) return byte;
  // Latched before the chip drove the bus: wrong, but wrong the same way at each offset.
  const auto garble = static_cast<std::uint8_t>(1 + (offset * 2654435761u >> 16) % 255);
  return static_cast<std::uint8_t>(byte ^ garble);
}

void GbaSlot::writeSram(std::uint32_t offset, std::uint8_t value, SlotAccess by) {
  if (owns(by.cpu) && cartridge_ && !sramTooFast(by.cpu)) cartridge_->writeSram(offset, value);
}

}  // namespace sim
