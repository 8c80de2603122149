// The last 4 KiB of main RAM (0x023FF000-0x023FFFFF) at its mirror 0x02FFF000-0x02FFFFFF, where
// both processors reach it and the ARM9 does not cache it (GBATEK, DS Memory Map: main RAM
// repeats every 4 MiB up to 0x02FFFFFF). The ARM7 leaves things for the ARM9 here. Only this page
// of main RAM answers by address: the program's own memory is the host's, and an access to main
// RAM anywhere else is a fault.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "width.h"

namespace sim {

class SharedRam {
 public:
  static constexpr std::uint32_t kBase = 0x02FFF000;
  static constexpr std::uint32_t kBytes = 0x1000;
  static constexpr unsigned kCyclesPerHalf = 4;  // a 16-bit bus outside the cache; about

  static bool contains(std::uintptr_t address) { return address - kBase < kBytes; }

  // Aligned down to the width, as the processors do.
  std::uint32_t read(std::uintptr_t address, Width width) const {
    std::uint32_t value = 0;
    std::memcpy(&value, &bytes[offset(address, width)], sim::bytes(width));  // little-endian, like the DS
    return value;
  }
  void write(std::uintptr_t address, Width width, std::uint32_t value) {
    std::memcpy(&bytes[offset(address, width)], &value, sim::bytes(width));
  }

  std::array<std::uint8_t, kBytes> bytes{};

 private:
  static std::uint32_t offset(std::uintptr_t address, Width width) {
    return static_cast<std::uint32_t>(address - kBase) & ~(sim::bytes(width) - 1);
  }
};

}  // namespace sim
