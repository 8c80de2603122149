/*
 * Maps byte addresses onto the ARM9 DMA channels' source, destination and control registers, each
 * 4 bytes, with channel n's block at kBase + kStride * n. ioWrite also notes a channel whose
 * enable bit goes from clear to set, which takeStarted later hands over once. transferOf turns a
 * channel's registers into a DmaTransfer.
 */
#include "dma.h"

namespace sim {

bool Arm9Dma::ioRead(std::uint32_t address, std::uint8_t& byte) const {
  for (const Channel& c : channels) {
    const std::uint32_t base = kBase + kStride * static_cast<std::uint32_t>(&c - channels.data());
    if (readLane(c.source, base, address, byte) || readLane(c.destination, base + 4, address, byte) ||
        readLane(c.control, base + 8, address, byte)) {
      return true;
    }
  }
  return false;
}

bool Arm9Dma::ioWrite(std::uint32_t address, std::uint8_t byte) {
  for (unsigned n = 0; n < kChannels; ++n) {
    Channel& c = channels[n];
    const std::uint32_t base = kBase + kStride * n;
    if (writeLane(c.source, base, address, byte) || writeLane(c.destination, base + 4, address, byte)) return true;
    // Taken before the store, so only a store that turns the enable bit on starts the channel;
    // rewriting an enabled channel does not.
    const bool wasOn = c.control & ENABLE;
    if (!writeLane(c.control, base + 8, address, byte)) continue;
    // The enable bit is in the top lane, the last one a wider store writes.
    if (!wasOn && (c.control & ENABLE)) started_ = n;
    return true;
  }
  return false;
}

DmaTransfer Arm9Dma::transferOf(const Channel& c) {
  const std::uint32_t count = c.control & COUNT_MASK;
  DmaTransfer t;
  t.source = c.source;
  t.destination = c.destination;
  // A count field of 0 stands for the largest count, 0x200000 units.
  t.units = count ? count : kMaxUnits;
  t.unit = c.control & UNIT_32_BITS ? Width::Word : Width::Half;
  t.sourceStep = static_cast<DmaTransfer::Step>(c.control >> SOURCE_STEP_SHIFT & 3);
  t.destinationStep = static_cast<DmaTransfer::Step>(c.control >> DESTINATION_STEP_SHIFT & 3);
  return t;
}

}  // namespace sim
