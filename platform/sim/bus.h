// Decodes ARM9 addresses to the console's devices and prices each access in bus cycles.
//
// 0x04000000 I/O registers (taken a byte lane at a time, so any width reaches any register);
// 0x05000000 background palettes; 0x06000000 video memory as the bank controls map it;
// 0x08000000 GBA slot ROM; 0x0A000000 GBA slot SRAM. Palette and video memory ignore 8-bit
// writes, as on a DS. An engine without power (POWCNT1) takes no writes to its registers or
// its palette, and its palette reads zero (GBATEK, DS Power Control). An access is a hit only
// when every byte of it lands on something modelled; anything else answers nothing (reads
// give 0, writes are dropped) and the console treats it as a fault.
#pragma once

#include <cstdint>

#include "clock.h"
#include "display_engine.h"
#include "gba_slot.h"
#include "interrupts.h"
#include "keypad.h"
#include "power.h"
#include "vram.h"
#include "width.h"

namespace sim {

class Bus {
 public:
  static constexpr unsigned kIoCycles = 4;
  static constexpr unsigned kVideoCyclesPerHalf = 2;
  static constexpr unsigned kNothingCycles = 2;

  struct Devices {
    Power& power;
    DisplayEngine& mainEngine;
    DisplayEngine& subEngine;
    VramBanks& vram;
    Keypad& keypad;
    GbaSlot& slot;
    Interrupts& interrupts;
    const Clock& clock;
  };

  struct Result {
    std::uint32_t value = 0;
    bool hit = false;
    unsigned cycles = kNothingCycles;
  };

  explicit Bus(Devices devices) : d_(devices) {}

  Result read(std::uintptr_t address, Width width);
  Result write(std::uintptr_t address, Width width, std::uint32_t value);

 private:
  bool ioRead(std::uint32_t address, std::uint8_t& byte);
  bool ioWrite(std::uint32_t address, std::uint8_t byte);
  DisplayEngine* paletteOwner(std::uint32_t address) const;
  bool powered(const DisplayEngine& engine) const;

  Devices d_;
};

}  // namespace sim
