// POWCNT1 (0x04000304): bit 0 both LCDs, bit 1 engine A, bit 9 engine B, bit 15 which engine
// drives which screen (0: engine A on the bottom screen). Everything starts switched off, with
// the main engine on the top screen, so a program must pick its screens itself.
#pragma once

#include <cstdint>

namespace sim {

class Power {
 public:
  static constexpr std::uint32_t kAddress = 0x04000304;

  bool ioRead(std::uint32_t address, std::uint8_t& byte) const;
  bool ioWrite(std::uint32_t address, std::uint8_t byte);

  bool lcdsOn() const { return powcnt1 & 0x0001; }
  bool mainEngineOn() const { return powcnt1 & 0x0002; }
  bool subEngineOn() const { return powcnt1 & 0x0200; }
  bool mainEngineOnTop() const { return powcnt1 & 0x8000; }

  std::uint16_t powcnt1 = 0x8000;  // as a loader leaves it: main engine on top, engines off
};

}  // namespace sim
