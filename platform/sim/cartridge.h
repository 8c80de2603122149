// What a GBA cartridge answers on the slot's two buses. Offsets are relative to the window:
// ROM offsets are even byte offsets below 32 MiB, SRAM offsets are below 64 KiB.
#pragma once

#include <cstdint>

namespace sim {

// How a ROM-bus access is made. Most cartridges answer every access alike; a serial EEPROM in the
// ROM space takes its bits only from a DMA's burst, timed as the slot's second access after the
// first unit, and only at a second-access time it can follow (GBATEK, GBA Cart Backup EEPROM);
// a slow ROM chip drives the bus only at a first-access time it can meet.
struct RomCycle {
  bool dma = false;           // a DMA channel's unit, not a processor's own load or store
  bool sequential = false;    // a DMA's second or later unit: timed as a second access
  unsigned secondCycles = 6;  // the second-access time of the processor that made it: 6 or 4
  unsigned firstCycles = 10;  // its first-access time: 10, 8, 6 or 18
};

class Cartridge {
 public:
  virtual ~Cartridge() = default;
  virtual std::uint16_t readRom(std::uint32_t offset, const RomCycle& cycle = {}) = 0;
  // A 16-bit store into the ROM window. A ROM takes none; what sits in the ROM space may.
  virtual void writeRom(std::uint32_t /*offset*/, std::uint16_t /*value*/, const RomCycle& /*cycle*/ = {}) {}
  virtual std::uint8_t readSram(std::uint32_t offset) = 0;
  // The SRAM window's slowest-needed access time, in bus cycles: at a faster EXMEMCNT setting
  // the chip cannot keep up. 0: nothing on the bus minds. Fixed for the cartridge's life (the
  // slot asks once, at insertion).
  virtual unsigned sramMinimumCycles() const { return 0; }
  virtual void writeSram(std::uint32_t offset, std::uint8_t value) = 0;
};

}  // namespace sim
