// What a GBA cartridge answers on the slot's two buses. Offsets are relative to the window:
// ROM offsets are even byte offsets below 32 MiB, SRAM offsets are below 64 KiB.
#pragma once

#include <cstdint>

namespace sim {

class Cartridge {
 public:
  virtual ~Cartridge() = default;
  virtual std::uint16_t readRom(std::uint32_t offset) = 0;
  virtual std::uint8_t readSram(std::uint32_t offset) = 0;
  // The SRAM window's slowest-needed access time, in bus cycles: at a faster EXMEMCNT setting
  // the chip cannot keep up. 0: nothing on the bus minds.
  virtual unsigned sramMinimumCycles() const { return 0; }
  virtual void writeSram(std::uint32_t offset, std::uint8_t value) = 0;
};

}  // namespace sim
