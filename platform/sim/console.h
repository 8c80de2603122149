// The simulated DS: its devices, the bus between them and the program, console time, the trace,
// and the run that ends at the program's halt or at a console-time limit.
//
// One console at a time is the current one; the program's platform calls go to it. A test makes
// a fresh console, sets it up, and runs program code on its own thread: the program never waits
// for the host, and a run is exactly repeatable.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "bus.h"
#include "clock.h"
#include "display.h"
#include "display_engine.h"
#include "ds/input.h"
#include "gba_slot.h"
#include "heap.h"
#include "keypad.h"
#include "power.h"
#include "storage.h"
#include "trace.h"
#include "vram.h"

namespace sim {

// Thrown through the program when it reaches its final halt.
class ProgramHalted : public std::runtime_error {
 public:
  ProgramHalted() : std::runtime_error("the program halted") {}
};

enum class RunEnd { Halted, TimeLimit, Returned };

struct RunResult {
  RunEnd end;
  std::uint64_t cycles;  // console time when the run ended
};

class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console the platform calls reach; aborts with a message when there is none.
  static Console& current();

  // Runs program code until it halts, returns, or console time reaches the clock's limit.
  // The program's objects are destroyed on the way out, whichever way it ends.
  RunResult run(const std::function<void()>& program);

  // The program's side of the bus.
  std::uint32_t read(std::uintptr_t address, Width width);
  void write(std::uintptr_t address, Width width, std::uint32_t value);
  void waitForVBlank();

  // Calls `hook` whenever console time has moved on by another `everyCycles` (a runner's
  // progress line); a null hook stops it.
  void setProgressHook(std::function<void()> hook, std::uint64_t everyCycles);

  Clock& clock() { return clock_; }
  Trace& trace() { return trace_; }
  Power& power() { return power_; }
  DisplayEngine& mainEngine() { return mainEngine_; }
  DisplayEngine& subEngine() { return subEngine_; }
  VramBanks& vram() { return vram_; }
  Keypad& keypad() { return keypad_; }
  GbaSlot& slot() { return slot_; }
  Storage& storage() { return storage_; }
  ds::KeyScanner& keyScanner() { return keyScanner_; }
  // The two screens as they look now: pictures and text.
  const Display& display() const { return display_; }
  Heap& heap() { return heap_; }

 private:
  void note(const Access& access);
  void skipIdlePolling(std::uintptr_t address, Width width);
  void reportProgress();

  Clock clock_;
  Trace trace_;
  Power power_;
  DisplayEngine mainEngine_{0x04000000, 0x05000000};
  DisplayEngine subEngine_{0x04001000, 0x05000400};
  VramBanks vram_;
  Keypad keypad_;
  GbaSlot slot_;
  Storage storage_;
  Bus bus_{{power_, mainEngine_, subEngine_, vram_, keypad_, slot_, clock_}};
  Display display_{power_, mainEngine_, subEngine_, vram_};
  ds::KeyScanner keyScanner_;  // the platform's key state belongs to the program's console
  Heap heap_;

  Access last_{};  // the access before the current one

  std::function<void()> progressHook_;
  std::uint64_t progressEvery_ = 0;
  std::uint64_t nextProgress_ = 0;
};

}  // namespace sim
