// Reading the cartridge's memory whole, writing a save into it, and checking it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backup_memory.h"

// Told how far a write has got, at least once per 4 KiB.
class WriteProgress {
 public:
  virtual void show(std::size_t done, std::size_t total) = 0;

 protected:
  ~WriteProgress() = default;
};

struct WriteOutcome {
  enum class Result : std::uint8_t { Done, TimedOut, Mismatch };
  Result result;
  std::size_t offset = 0;  // where it went wrong, in the chip's own order
};

// Copies the first `bytes` of the chip into `to`, flash bank by bank.
void readMemory(const FoundMemory& memory, std::uint8_t* to, std::size_t bytes);

// Writes `bytes` of `data` into the chip. Flash: sectors (Atmel: pages) that already hold the
// data are left alone; the others are erased (and checked whole) and programmed, each step waited
// on up to its time-out and tried up to three times (an SST sector erase up to 80 times, then
// once more), a 128 KiB chip's bank selected again before each retry. Stops at the first step
// that never took.
WriteOutcome writeMemory(const FoundMemory& memory, const std::uint8_t* data, std::size_t bytes,
                         WriteProgress& progress);

// Reads the chip back and compares it with `data`.
WriteOutcome verifyMemory(const FoundMemory& memory, const std::uint8_t* data, std::size_t bytes);
