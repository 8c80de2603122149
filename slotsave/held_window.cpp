/*
 * Copies the 64 KiB SRAM window into the heap buffer and rereads it to confirm the copy; putBack
 * later checks the window against that copy.
 */
#include "held_window.h"

#include "ds/memory.h"

HeldWindow::Result HeldWindow::hold() {
  std::uint8_t* const held = bytes_.get();
  if (!held) return Result::NoMemory;
  for (std::size_t i = 0; i < kBytes; ++i) {
    busy(i);
    held[i] = ds::GBA_SRAM[i];
  }
  for (std::size_t i = 0; i < kBytes; ++i) {
    busy(i);
    if (ds::GBA_SRAM[i] != held[i]) {
      differsAt_ = i;
      return Result::ReadsDiffer;
    }
  }
  return Result::Held;
}

HeldWindow::PutBack HeldWindow::putBack(bool rewrite) {
  const std::uint8_t* const held = bytes_.get();
  std::size_t first = kBytes;
  for (int round = 0; round <= kPutBackRounds; ++round) {
    // Highest offset first, so that rewriting 0x5555 and 0x2AAA cannot form a flash command.
    first = kBytes;
    for (std::size_t i = kBytes; i-- > 0;) {
      busy(i);
      if (ds::GBA_SRAM[i] == held[i]) continue;
      first = i;
      if (rewrite && round < kPutBackRounds) ds::GBA_SRAM[i] = held[i];
    }
    if (first == kBytes) return {true};
  }
  // Each round scans offsets downward, so first ends as the lowest byte still wrong; the last
  // round only reads, so this report follows no rewrite.
  return {false, first, held[first]};
}
