/*
 * Keeps the four timers lazily up to date. Every register read or write first calls catchUp, which
 * gives each running timer the prescaled ticks since the last catch-up and passes its overflow
 * count on to the next timer when that one counts up. Writing the control's low byte goes through
 * start.
 */
#include "timers.h"

#include "width.h"

namespace sim {

namespace {

constexpr std::uint64_t kPrescaleCycles[] = {1, 64, 256, 1024};

// Moves a counter on by `ticks`; returns how often it overflowed.
std::uint64_t count(Timers::Timer& t, std::uint64_t ticks) {
  // Example: counter 0xFFF0, reload 0xFF00 and 0x30 ticks. 0x10 of them reach the overflow and the
  // other 0x20 fall in a 0x100 period, which leaves 0xFF20 and returns 1.
  const std::uint64_t toOverflow = 0x10000u - t.counter;
  if (ticks < toOverflow) {
    t.counter = static_cast<std::uint16_t>(t.counter + ticks);
    return 0;
  }
  const std::uint64_t period = 0x10000u - t.reload;
  const std::uint64_t after = ticks - toOverflow;
  t.counter = static_cast<std::uint16_t>(t.reload + after % period);
  return 1 + after / period;
}

}  // namespace

void Timers::catchUp(std::uint64_t now) {
  if (now <= seenUpTo_) return;
  std::uint64_t overflows = 0;  // of the timer before
  for (unsigned n = 0; n < timers.size(); ++n) {
    Timer& t = timers[n];
    std::uint64_t ticks = 0;
    // A timer that is off gets 0 ticks and so returns 0 overflows, which stops a count-up chain at
    // that timer.
    if (!(t.control & kOn)) {
      ticks = 0;
    } else if (n > 0 && (t.control & kCountUp)) {
      ticks = overflows;
    } else {
      const std::uint64_t every = kPrescaleCycles[t.control & kPrescalerMask];
      // Whole periods are counted from startedAt, so part periods carry over between calls. With
      // every 64, started at 0, caught up to 100 and now 200, this gives 3 - 1 = 2 ticks.
      ticks = (now - t.startedAt) / every - (seenUpTo_ - t.startedAt) / every;
    }
    overflows = count(t, ticks);
  }
  seenUpTo_ = now;
}

void Timers::start(unsigned n, std::uint16_t control, std::uint64_t now) {
  catchUp(now);
  Timer& t = timers[n];
  if (!(t.control & kOn) && (control & kOn)) {
    t.counter = t.reload;
    // Never below seenUpTo_, so seenUpTo_ - startedAt in catchUp cannot wrap.
    t.startedAt = now > seenUpTo_ ? now : seenUpTo_;
  }
  t.control = control & kControlBits;
}

bool Timers::ioRead(std::uint32_t address, std::uint64_t now, std::uint8_t& byte) {
  // Unsigned wrap makes this one test reject addresses both below and above the block.
  if (address - kBase >= kBytes) return false;
  catchUp(now);
  const Timer& t = timers[(address - kBase) / 4];
  const unsigned at = (address - kBase) % 4;
  byte = at < 2 ? byteOf(t.counter, at) : byteOf(t.control, at - 2);
  return true;
}

bool Timers::ioWrite(std::uint32_t address, std::uint64_t now, std::uint8_t byte) {
  if (address - kBase >= kBytes) return false;
  catchUp(now);
  const unsigned n = (address - kBase) / 4;
  const unsigned at = (address - kBase) % 4;
  if (at < 2) {
    setByte(timers[n].reload, at, byte);
  } else if (at == 2) {
    start(n, static_cast<std::uint16_t>((timers[n].control & 0xFF00) | byte), now);
  }
  return true;
}

}  // namespace sim
