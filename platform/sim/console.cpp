#include "console.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
Console* currentConsole = nullptr;
}

Console::Console() {
  if (currentConsole) {
    std::fputs("sim::Console: only one console can exist at a time\n", stderr);
    std::abort();
  }
  currentConsole = this;
}

Console::~Console() { currentConsole = nullptr; }

Console& Console::current() {
  if (!currentConsole) {
    std::fputs("sim::Console: program code touched the hardware, but no console exists\n", stderr);
    std::abort();
  }
  return *currentConsole;
}

RunResult Console::run(const std::function<void()>& program) {
  try {
    program();
  } catch (const ProgramHalted&) {
    return {RunEnd::Halted, clock_.now()};
  } catch (const TimeLimitReached&) {
    return {RunEnd::TimeLimit, clock_.now()};
  }
  return {RunEnd::Returned, clock_.now()};
}

// A loop that does nothing but read KEYINPUT can see nothing new until the keys change, so the
// console moves time straight on to that change (or to the limit) instead of polling through
// every cycle of it. Anything else on the bus between two reads cancels the skip.
void Console::skipIdlePolling(std::uintptr_t address, Width width) {
  if (address != Keypad::kAddress || width != Width::Half) return;
  const bool pollingAgain = !last_.write && last_.address == Keypad::kAddress && last_.width == Width::Half &&
                            last_.value == keypad_.keyinputAt(clock_.now());
  if (!pollingAgain) return;
  clock_.advanceTo(keypad_.nextChangeAfter(clock_.now()).value_or(clock_.limit()));
}

void Console::note(const Access& access) {
  if (trace_.active()) trace_.add(access);
  last_ = access;
}

std::uint32_t Console::read(std::uintptr_t address, Width width) {
  skipIdlePolling(address, width);
  const std::uint64_t start = clock_.now();
  const Bus::Result r = bus_.read(address, width);
  note({start, address, width, false, r.value, r.hit});
  clock_.advance(r.cycles);
  reportProgress();
  return r.value;
}

void Console::write(std::uintptr_t address, Width width, std::uint32_t value) {
  const std::uint64_t start = clock_.now();
  const Bus::Result r = bus_.write(address, width, value & mask(width));
  note({start, address, width, true, value & mask(width), r.hit});
  clock_.advance(r.cycles);
  reportProgress();
}

void Console::setProgressHook(std::function<void()> hook, std::uint64_t everyCycles) {
  progressHook_ = std::move(hook);
  progressEvery_ = everyCycles;
  nextProgress_ = clock_.now() + everyCycles;
}

void Console::reportProgress() {
  if (!progressHook_ || clock_.now() < nextProgress_) return;
  nextProgress_ = clock_.now() + progressEvery_;
  progressHook_();
}

void Console::waitForVBlank() {
  clock_.advanceTo(clock_.nextVBlankStart());
  last_ = {};  // the program did something other than poll
}

}  // namespace sim
