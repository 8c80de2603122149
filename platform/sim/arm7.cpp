/*
 * Answers the ARM7's bus accesses: shared main RAM first, otherwise each byte lane is offered to
 * its timers and then the RTC. Every access advances the ARM7's own time and can throw GivenUp.
 */
#include "arm7.h"

namespace sim {

void Arm7::spend() {
  now += kAccessCycles;
  // Checked before the access is made, so the access that goes past the patience limit never
  // reaches a device.
  if (now - startedAt > kPatience) throw GivenUp{};
}

Bus::Result Arm7::read(std::uintptr_t address, Width width) {
  spend();
  Bus::Result r;
  r.cycles = kAccessCycles;
  if (SharedRam::contains(address)) {
    r.hit = true;
    r.value = shared_.read(address, width);
    return r;
  }
  // Beyond 32 bits: a miss that reads 0 at the standing cost.
  if (address > 0xFFFFFFFFu) return r;
  r.hit = true;
  for (unsigned lane = 0; lane < bytes(width); ++lane) {
    const auto at = static_cast<std::uint32_t>(address) + lane;
    std::uint8_t byte = 0;
    // A lane neither device answers adds 0 and makes the whole access a miss, while the other
    // lanes are still read.
    if (!timers.ioRead(at, now, byte) && !rtc_.ioRead(at, now, byte)) r.hit = false;
    r.value |= static_cast<std::uint32_t>(byte) << (8 * lane);
  }
  return r;
}

Bus::Result Arm7::write(std::uintptr_t address, Width width, std::uint32_t value) {
  spend();
  Bus::Result r;
  r.cycles = kAccessCycles;
  if (SharedRam::contains(address)) {
    r.hit = true;
    shared_.write(address, width, value);
    return r;
  }
  if (address > 0xFFFFFFFFu) return r;
  r.hit = true;
  for (unsigned lane = 0; lane < bytes(width); ++lane) {
    const auto at = static_cast<std::uint32_t>(address) + lane;
    if (!timers.ioWrite(at, now, byteOf(value, lane)) && !rtc_.ioWrite(at, now, byteOf(value, lane))) r.hit = false;
  }
  return r;
}

}  // namespace sim
