/*
 * Out-of-line Clock members: the host's local date, the next vertical-blank start, stopping at the
 * limit, and a forward-only advanceTo.
 */
#include "clock.h"

#include <ctime>

namespace sim {

std::int64_t Clock::hostLocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If localtime_r fails, UTC seconds are returned unshifted.
  if (!localtime_r(&now, &local)) return now;
  return static_cast<std::int64_t>(now) + local.tm_gmtoff;  // the local calendar, read as if it were UTC
}

std::uint64_t Clock::nextVBlankStart() const {
  const std::uint64_t frameStart = now_ - now_ % kCyclesPerFrame;
  const std::uint64_t thisFrames = frameStart + kVBlankStart;
  // At now 409,000 the frame starts at 0 and its blank at 408,960, which is not after now, so
  // 969,150 is returned.
  return thisFrames > now_ ? thisFrames : thisFrames + kCyclesPerFrame;
}

void Clock::reachLimit() {
  now_ = limit_;
  if (onLimit_) onLimit_(onLimitContext_);
  throw TimeLimitReached();
}

void Clock::advanceTo(std::uint64_t time) {
  // An earlier or equal time leaves the clock where it is.
  if (time > now_) advance(time - now_);
}

}  // namespace sim
