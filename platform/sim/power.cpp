/*
 * Passes POWCNT1 byte reads and writes to readLane and writeLane, with no masking here.
 */
#include "power.h"

#include "width.h"

namespace sim {

bool Power::ioRead(std::uint32_t address, std::uint8_t& byte) const {
  return readLane(powcnt1, kAddress, address, byte);
}

bool Power::ioWrite(std::uint32_t address, std::uint8_t byte) {
  return writeLane(powcnt1, kAddress, address, byte);
}

}  // namespace sim
