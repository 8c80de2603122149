#include "display_engine.h"

#include "width.h"

namespace sim {

namespace {
// Where BGxHOFS and BGxVOFS of layer x sit, relative to the engine's I/O base.
constexpr std::uint32_t hofsOffset(unsigned layer) { return 0x10 + 4 * layer; }
constexpr std::uint32_t vofsOffset(unsigned layer) { return 0x12 + 4 * layer; }
}  // namespace

bool DisplayEngine::ioRead(std::uint32_t address, std::uint8_t& byte) const {
  if (readLane(dispcnt, ioBase_, address, byte)) return true;
  for (unsigned layer = 0; layer < 4; ++layer) {
    if (readLane(bgcnt[layer], ioBase_ + 0x08 + 2 * layer, address, byte) ||
        readLane(hofs[layer], ioBase_ + hofsOffset(layer), address, byte) ||
        readLane(vofs[layer], ioBase_ + vofsOffset(layer), address, byte)) {
      return true;
    }
  }
  return false;
}

bool DisplayEngine::ioWrite(std::uint32_t address, std::uint8_t byte) {
  if (writeLane(dispcnt, ioBase_, address, byte)) return true;
  for (unsigned layer = 0; layer < 4; ++layer) {
    if (writeLane(bgcnt[layer], ioBase_ + 0x08 + 2 * layer, address, byte) ||
        writeLane(hofs[layer], ioBase_ + hofsOffset(layer), address, byte) ||
        writeLane(vofs[layer], ioBase_ + vofsOffset(layer), address, byte)) {
      return true;
    }
  }
  return false;
}

}  // namespace sim
