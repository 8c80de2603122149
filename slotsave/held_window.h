// The SRAM window's 64 KiB held in memory from two reads that agree, so that a probe that writes
// into it can put back every byte and show that it did. slotsave writes to a save chip to learn
// about it only while it holds one of these: a dirty contact that spoils one read must never
// become a byte written back wrong.
#pragma once

#include <cstddef>
#include <cstdint>

#include "heap_buffer.h"

class HeldWindow {
 public:
  static constexpr std::size_t kBytes = 64 * 1024;
  // Rounds of read-back and rewrite after a probe before a byte is given up on.
  static constexpr int kPutBackRounds = 3;

  enum class Result : std::uint8_t {
    Held,
    NoMemory,
    ReadsDiffer,  // at differsAt(): nothing may be written
  };

  struct PutBack {
    bool done;
    std::size_t offset = 0;  // the first byte that would not come back
    std::uint8_t held = 0;   // and what it held
  };

  // `whileBusy`, when given, is called every 4 KiB of reading (identification polls the keys).
  explicit HeldWindow(void (*whileBusy)() = nullptr) : bytes_(kBytes), whileBusy_(whileBusy) {}

  // Reads the window, then reads it again against the first.
  Result hold();
  std::size_t differsAt() const { return differsAt_; }
  const std::uint8_t* bytes() const { return bytes_.get(); }

  // After a probe: reads the window back against what it held. With `rewrite` (memory that took
  // the probe's writes as data), each byte that differs is written again, highest offset first,
  // and the window read again, up to kPutBackRounds times; without it (a flash chip, which plain
  // writes could only give commands), it is only read again.
  PutBack putBack(bool rewrite);

 private:
  void busy(std::size_t at) const {
    if (whileBusy_ && at % 4096 == 0) whileBusy_();
  }

  HeapBuffer bytes_;
  void (*whileBusy_)();
  std::size_t differsAt_ = 0;
};
