// A card that lives in the host's memory: a fresh card for a directory of files, which nobody
// else reads while the program runs. Only the parts written take memory, 2 MiB at a time (one
// huge page where the host allows it, so that filling a card costs few page faults); the rest
// reads as zeros, like a freshly erased card.
//
// Faults on demand, for tests of what a program does when the card fails it: a card reports a
// failed call and keeps what it held before it; one that is pulled out fails every call; one
// that lies, as counterfeit and worn-out cards do, reports a write done and does not keep it.
// One fault is armed at a time; arming another replaces it, and noFaults() puts the card back.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "fat/block_device.h"

namespace sim {

class MemoryCard : public fat::BlockDevice {
 public:
  explicit MemoryCard(std::uint32_t sectors) : sectors_(sectors) {}
  ~MemoryCard() override;
  MemoryCard(const MemoryCard&) = delete;
  MemoryCard& operator=(const MemoryCard&) = delete;

  std::uint32_t sectorCount() const override { return sectors_; }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override;
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override;

  // The `n`th write call from now (1 for the next) fails, writing nothing; the others go on.
  void failWriteNumber(std::uint64_t n) { fault_ = {Fault::NthWrite, writeCalls_ + n, 0}; }
  // Every write call that touches a sector from `first` up to (not including) `end` fails,
  // writing nothing: bad sectors, or with no end a card worn out from `first` on.
  void failWritesFrom(std::uint32_t first, std::uint32_t end = UINT32_MAX) {
    fault_ = {Fault::WritesToSectors, 0, first, end};
  }
  // Every call from now on fails, reads included.
  void pullOut() { fault_ = {Fault::PulledOut, 0, 0}; }
  // Silently: every write reports success, but sectors from `first` on keep what they held
  // (those below it in the same call are written).
  void keepNothingFrom(std::uint32_t first) { fault_ = {Fault::KeepsNothing, 0, first, UINT32_MAX}; }
  // Faults off: the card is back, as it was left.
  void noFaults() { fault_ = {}; }

  // Write calls so far, failed ones included.
  std::uint64_t writeCalls() const { return writeCalls_; }

  // Writes the whole card into an image file at `path`, leaving holes where nothing was
  // written; false when the file cannot be written.
  bool saveImage(const std::string& path) const;

 private:
  static constexpr std::uint32_t kChunkSectors = 4096;  // 2 MiB
  static constexpr std::size_t kChunkBytes = std::size_t{kChunkSectors} * fat::kSectorSize;

  bool inRange(std::uint32_t first, std::uint32_t count) const { return first <= sectors_ && count <= sectors_ - first; }

  enum class Fault { None, NthWrite, WritesToSectors, PulledOut, KeepsNothing };
  struct ArmedFault {
    Fault kind = Fault::None;
    std::uint64_t call = 0;     // NthWrite: the number of the call that fails
    std::uint32_t first = 0;    // WritesToSectors, KeepsNothing: the sectors that fail
    std::uint32_t end = 0;
  };
  // Counts the call; true when the armed fault fails it.
  bool writeFails(std::uint32_t first, std::uint32_t count);

  std::uint32_t sectors_;
  ArmedFault fault_;
  std::uint64_t writeCalls_ = 0;
  std::unordered_map<std::uint32_t, std::uint8_t*> chunks_;  // mapped, zeroed until written
};

}  // namespace sim
