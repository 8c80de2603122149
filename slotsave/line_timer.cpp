/*
 * Counts whole scanlines by catching each rise of DISPSTAT's horizontal-blank flag; the extra line
 * in left_ covers the line already under way.
 */
#include "line_timer.h"

namespace {
bool inHBlank() { return (REG_DISPSTAT.read() & DISPSTAT_IN_HBLANK) != 0; }
}  // namespace

LineTimer::LineTimer(std::uint32_t lines) : left_(lines + 1), inHBlank_(inHBlank()) {}

bool LineTimer::expired() {
  const bool now = inHBlank();
  if (now && !inHBlank_ && left_ > 0) --left_;
  inHBlank_ = now;
  return left_ == 0;
}
