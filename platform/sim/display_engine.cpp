#include "display_engine.h"

#include <type_traits>

#include "width.h"

namespace sim {

namespace {
// Offsets from the engine's I/O base: DISPCNT, then BGxCNT of layers 0-3, then BGxHOFS and
// BGxVOFS of each layer in turn (BG0HOFS, BG0VOFS, BG1HOFS...).
constexpr std::uint32_t kBgcntOffset = 0x08;
constexpr std::uint32_t kScrollOffset = 0x10;
constexpr std::uint32_t kRegisterBytes = 0x20;
}  // namespace

// The 16-bit register at `offset` (DISPCNT aside), or null; every I/O read passes by here, so
// the address is looked up rather than compared with each register in turn.
template <typename Engine>
auto* DisplayEngine::halfRegister(Engine& engine, std::uint32_t offset) {
  using Half = std::conditional_t<std::is_const_v<Engine>, const std::uint16_t, std::uint16_t>;
  Half* none = nullptr;
  if (offset >= kRegisterBytes) return none;
  if (offset >= kScrollOffset) {
    const std::uint32_t layer = (offset - kScrollOffset) / 4;
    return (offset & 2) ? &engine.vofs[layer] : &engine.hofs[layer];
  }
  if (offset >= kBgcntOffset) return &engine.bgcnt[(offset - kBgcntOffset) / 2];
  return none;
}

bool DisplayEngine::ioRead(std::uint32_t address, std::uint8_t& byte) const {
  const std::uint32_t offset = address - ioBase_;
  if (offset < sizeof dispcnt) {
    byte = byteOf(dispcnt, offset);
    return true;
  }
  const std::uint16_t* half = halfRegister(*this, offset);
  if (half == nullptr) return false;
  byte = byteOf(*half, offset & 1);
  return true;
}

bool DisplayEngine::ioWrite(std::uint32_t address, std::uint8_t byte) {
  const std::uint32_t offset = address - ioBase_;
  if (offset < sizeof dispcnt) {
    setByte(dispcnt, offset, byte);
    return true;
  }
  std::uint16_t* half = halfRegister(*this, offset);
  if (half == nullptr) return false;
  setByte(*half, offset & 1, byte);
  return true;
}

}  // namespace sim
