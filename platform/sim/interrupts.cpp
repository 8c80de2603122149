/*
 * Serves DISPSTAT, IME, IE and IF a byte at a time, and raises the vertical-blank flag only when
 * the time is caught up: each access first calls catchUp with the console time. catchUp compares
 * the number of vertical blanks begun by then with the number begun at the last look. DISPSTAT's
 * read-only status bits are worked out from the time at each read, not stored.
 */
#include "interrupts.h"

#include "clock.h"
#include "width.h"

namespace sim {

namespace {

constexpr std::uint64_t kHBlankStartInLine = 256 * 6;  // 256 dots of 6 cycles are drawn

// How many vertical blanks have started at or before `time`.
std::uint64_t vblanksBy(std::uint64_t time) {
  // Example: at exactly kVBlankStart this gives 1, and one frame's cycles later it gives 2.
  return time < Clock::kVBlankStart ? 0 : (time - Clock::kVBlankStart) / Clock::kCyclesPerFrame + 1;
}

}  // namespace

void Interrupts::catchUp(std::uint64_t now) {
  if (now <= seenUpTo_) return;
  const bool raised = vblanksBy(now) > vblanksBy(seenUpTo_);
  // Any number of blanks since the last look raise IF once. While the handler would take them, it
  // acknowledges them at once, so IF stays clear.
  if (raised && (dispstat & kDispstatVBlankIrq) && !vblankDelivered()) iflags |= kVBlank;
  seenUpTo_ = now;
}

std::uint16_t Interrupts::dispstatAt(std::uint64_t now) const {
  const std::uint64_t line = now % Clock::kCyclesPerFrame / Clock::kCyclesPerLine;
  const unsigned vcountSetting = (dispstat >> 8) | ((dispstat & 0x80u) << 1);
  std::uint16_t value = dispstat & kDispstatWritable;
  if (line >= Clock::kFirstVBlankLine) value |= 0x1;
  if (now % Clock::kCyclesPerLine >= kHBlankStartInLine) value |= 0x2;
  if (line == vcountSetting) value |= 0x4;
  return value;
}

bool Interrupts::ioRead(std::uint32_t address, std::uint64_t now, std::uint8_t& byte) {
  // Every I/O read no other device took ends here; only these registers need the time caught up.
  const bool ours = address - kDispstat < 2 || address - kIme < 4 || address - kIe < 4 || address - kIf < 4;
  if (!ours) return false;
  catchUp(now);
  return readLane(dispstatAt(now), kDispstat, address, byte) || readLane(ime, kIme, address, byte) ||
         readLane(ie, kIe, address, byte) || readLane(iflags, kIf, address, byte);
}

bool Interrupts::ioWrite(std::uint32_t address, std::uint64_t now, std::uint8_t byte) {
  catchUp(now);
  if (writeLane(dispstat, kDispstat, address, byte)) {
    dispstat &= kDispstatWritable;
    return true;
  }
  if (writeLane(ime, kIme, address, byte)) {
    ime &= 1;
    return true;
  }
  if (writeLane(ie, kIe, address, byte)) return true;
  if (address - kIf < 4) {
    // Acknowledge-on-write: each 1 bit in the byte clears that bit of IF in its lane, and 0 bits
    // leave it as it was.
    iflags &= ~(static_cast<std::uint32_t>(byte) << (8 * (address - kIf)));
    return true;
  }
  return false;
}

}  // namespace sim
