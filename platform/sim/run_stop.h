// How a run of the program ends, and the one way to end it from inside: at once, like a power
// cut. Nothing of the program runs afterwards: no destructor, no handler, no cleanup.
#pragma once

#include <stdexcept>

namespace sim {

enum class RunEnd {
  Halted,     // the program reached its final halt
  TimeLimit,  // console time reached the run's limit
  Returned,   // the program returned, which a DS program never should
  Fault,      // something a DS would not survive: stack overflow, out of memory, a stray access
  WaitingForKeys,  // the program waits for a key no scheduled change will press (when the run asks)
};

// Thrown instead when the console is used outside a run (a test driving the bus directly) and
// something would have ended the run.
class RunStopped : public std::runtime_error {
 public:
  RunStopped(RunEnd end, const char* why) : std::runtime_error(why), end_(end) {}
  RunEnd end() const { return end_; }

 private:
  RunEnd end_;
};

// Ends the current console's run with `end`; `why` says what happened (copied at once).
[[noreturn]] void stopRun(RunEnd end, const char* why);

}  // namespace sim
