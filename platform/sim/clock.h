// Console time, counted in cycles of the 33,513,982 Hz bus clock.
//
// A frame is 263 lines of 2,130 cycles (560,190 cycles, about 59.83 Hz); lines 0-191 are drawn
// and vertical blank covers lines 192-262 (GBATEK, DS Video Stuff).
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace sim {

// Thrown when console time reaches the limit outside a run (inside one the console cuts the run).
class TimeLimitReached : public std::runtime_error {
 public:
  TimeLimitReached() : std::runtime_error("console time limit reached") {}
};

class Clock {
 public:
  static constexpr std::uint64_t kBusHz = 33'513'982;
  static constexpr std::uint64_t kCyclesPerLine = 2'130;
  static constexpr std::uint64_t kLinesPerFrame = 263;
  static constexpr std::uint64_t kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;
  static constexpr std::uint64_t kFirstVBlankLine = 192;
  static constexpr std::uint64_t kVBlankStart = kFirstVBlankLine * kCyclesPerLine;  // within a frame
  static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

  static constexpr std::uint64_t fromSeconds(double seconds) { return static_cast<std::uint64_t>(seconds * kBusHz); }
  static constexpr double toSeconds(std::uint64_t cycles) { return static_cast<double>(cycles) / kBusHz; }

  std::uint64_t now() const { return now_; }
  std::uint64_t frame() const { return now_ / kCyclesPerFrame; }
  std::uint64_t line() const { return now_ % kCyclesPerFrame / kCyclesPerLine; }
  bool inVBlank() const { return line() >= kFirstVBlankLine; }
  // The first vertical-blank start strictly after now.
  std::uint64_t nextVBlankStart() const;

  // Moves time on; a step that would pass the limit stops at the limit, tells the limit's
  // handler (which may never return) and throws.
  void advance(std::uint64_t cycles) {
    if (cycles > limit_ - now_) reachLimit();
    now_ += cycles;
  }
  void advanceTo(std::uint64_t time);

  // The real-time clock: seconds since 1970-01-01 00:00:00 as its calendar reads them (it keeps
  // local time and knows no zones), set for power-on and moving on with console time. A fresh
  // clock starts at the host's local time; a fixed date makes runs repeatable.
  void setDateAtPowerOn(std::int64_t seconds) { dateAtPowerOn_ = seconds; }
  std::int64_t date() const { return dateAt(now_); }
  std::int64_t dateAt(std::uint64_t time) const { return dateAtPowerOn_ + static_cast<std::int64_t>(time / kBusHz); }
  static std::int64_t hostLocalDate();

  void setLimit(std::uint64_t time) { limit_ = time; }
  std::uint64_t limit() const { return limit_; }
  void setLimitHandler(void (*handler)(void*), void* context) {
    onLimit_ = handler;
    onLimitContext_ = context;
  }

 private:
  friend class Console;  // reads of plain memory move time on inline (ds/bus_access.h)
  [[noreturn]] void reachLimit();

  std::uint64_t now_ = 0;
  std::uint64_t limit_ = kNoLimit;
  std::int64_t dateAtPowerOn_ = hostLocalDate();
  void (*onLimit_)(void*) = nullptr;
  void* onLimitContext_ = nullptr;
};

}  // namespace sim
