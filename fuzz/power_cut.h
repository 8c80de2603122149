// The power going off in the middle of a run: the card takes the first `limit` sector writes
// and silently drops every one after, as a card does whose power is gone; the file system,
// which cannot tell, carries on. Reads still answer, with what the card holds. Host-only.
#pragma once

#include <cstdint>

#include "fat/block_device.h"

namespace fatfuzz {

class PowerCut : public fat::BlockDevice {
 public:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};

  PowerCut(fat::BlockDevice& card, std::uint64_t limit) : card_(card), limit_(limit) {}

  std::uint32_t sectorCount() const override { return card_.sectorCount(); }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    return card_.readSectors(first, count, out);
  }
  // A call that runs past the cut reaches the card in part: its leading sectors only.
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    const std::uint64_t room = limit_ > written_ ? limit_ - written_ : 0;
    const auto taken = static_cast<std::uint32_t>(room < count ? room : count);
    written_ += count;
    if (taken == 0) return true;
    return card_.writeSectors(first, taken, in);
  }

  // Sector writes asked for so far, taken or not: run once without a cut, it is the number of
  // cut points a run has.
  std::uint64_t sectorsAsked() const { return written_; }
  bool cut() const { return written_ > limit_; }

 private:
  fat::BlockDevice& card_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
};

}  // namespace fatfuzz
