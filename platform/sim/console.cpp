#include "console.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "clock_date.h"
#include "clock_read.h"
#include "program_stack.h"

namespace sim {

Console::Console() {
  if (current_) {
    std::fputs("sim::Console: only one console can exist at a time\n", stderr);
    std::abort();
  }
  current_ = this;
  heap_.makeCurrent();
  clock_.setLimitHandler(&Console::onTimeLimit, this);
  arm7Program_ = &read_clock;
  // The ARM9's time count, as the handheld's start-up leaves it (hw/clock_date.cpp).
  using namespace ds::hw;
  timers_.start(kCountTimerFirst + 2, kTimerOn | kTimerCountUp, 0);
  timers_.start(kCountTimerFirst + 1, kTimerOn | kTimerCountUp, 0);
  timers_.start(kCountTimerFirst, kTimerOn | kTimerDiv1024, 0);
}

Console::~Console() { current_ = nullptr; }

void Console::noConsole() {
  std::fputs("sim::Console: program code touched the hardware, but no console exists\n", stderr);
  std::abort();
}

void stopRun(RunEnd end, const char* why) { Console::current().stop(end, why); }

RunResult Console::run(const std::function<void()>& program) {
  if (stack_) {
    std::fputs("sim::Console: a run cannot start inside another\n", stderr);
    std::abort();
  }
  ProgramStack stack;
  stack_ = &stack;
  program_ = &program;
  end_ = RunEnd::Returned;
  fault_.clear();
  heap_.resetHostWork();
  heap_.setTaking(true);
  bus_.invalidate();  // the slot and the banks may have been set up by hand since the last run
  closePlainReads();
  const ProgramStack::Left left = stack.run(&Console::enterProgram, this);
  onArm7_ = false;  // a fault of the ARM7's ends the run inside its code
  heap_.setTaking(false);
  heap_.resetHostWork();  // a run cut inside the console's own work never finished it
  closePlainReads();
  stack_ = nullptr;
  program_ = nullptr;
  if (left == ProgramStack::Left::Overflowed) {
    end_ = RunEnd::Fault;
    fault_ = "stack overflow";
  }
  return {end_, clock_.now(), fault_};
}

void Console::enterProgram(void* self) {
  auto& console = *static_cast<Console*>(self);
  char why[160] = "the program ended with an exception nobody caught";
  try {
    if (!console.arm7Started_) console.startArm7();
    (*console.program_)();
    console.stop(RunEnd::Returned, "");
  } catch (const std::exception& e) {
    std::snprintf(why, sizeof why, "the program ended with an exception nobody caught: %s", e.what());
  } catch (...) {
  }
  // Outside the handler, so that the exception is gone before the run is.
  console.stop(RunEnd::Fault, why);
}

void Console::stop(RunEnd end, const char* why) {
  if (!stack_ || ProgramStack::active() != stack_) throw RunStopped(end, why);
  {
    HostWork host;
    end_ = end;
    fault_ = end == RunEnd::Fault ? why : "";
  }
  stack_->leave();
}

void Console::onTimeLimit(void* self) {
  auto& console = *static_cast<Console*>(self);
  if (console.stack_ && ProgramStack::active() == console.stack_) console.stop(RunEnd::TimeLimit, "");
}

// A loop that does nothing but read KEYINPUT can see nothing new until the keys change, so the
// console moves time straight on to that change (or to the limit) instead of polling through
// every cycle of it. Anything else on the bus between two reads cancels the skip.
void Console::skipIdlePollingOfKeys() {
  const bool pollingAgain = !last_.write && last_.address == Keypad::kAddress && last_.width == Width::Half &&
                            last_.value == keypad_.keyinputAt(clock_.now());
  if (!pollingAgain) return;
  clock_.advanceTo(keypad_.nextChangeAfter(clock_.now()).value_or(clock_.limit()));
}

// Field by field: every access of the program passes here, and a whole-struct copy of a
// temporary just built stalls on its narrower stores (about a third of a polling loop's time).
void Console::note(std::uint64_t start, std::uintptr_t address, Width width, bool write, std::uint32_t value,
                   bool hit, Agent by) {
  last_.time = start;
  last_.address = address;
  last_.width = width;
  last_.write = write;
  last_.value = value;
  last_.hit = hit;
  last_.by = by;
  last_.cache = CacheOp::None;
  if (trace_.active()) trace_.add(last_);
}

void Console::faultAt(const Access& access) {
  char why[96];
  std::snprintf(why, sizeof why, "%u-bit %s at 0x%08" PRIxPTR ", where nothing answers", 8 * bytes(access.width),
                access.write ? "write" : "read", access.address);
  stop(RunEnd::Fault, why);
}

void Console::openPlainReads(const Bus::Page& page, std::uintptr_t address) {
  closePlainReads();
  plainReads.base = address & ~std::uintptr_t{Bus::kPageBytes - 1};
  plainReads.bytes = page.bytes;
  plainReads.memory = page.memory;
  plainReads.halfCycles = page.halfCycles;
  plainReads.now = &clock_.now_;
  // A read that would reach the next event (a progress report, say) or pass the limit takes the
  // full way.
  plainReads.lastEnd = std::min(nextEvent_ - 1, clock_.limit());
  plainReadsCount_ = page.reads;
}

void Console::closePlainReads() {
  if (!plainReads.bytes) return;  // none open: everything in it is as {} leaves it
  if (plainReads.halves) {
    if (plainReadsCount_) *plainReadsCount_ += plainReads.halves;  // the device's count in order
    last_.address = plainReads.base;  // plain memory is never KEYINPUT: an idle poll is broken off
  }
  plainReads = {};
  plainReadsCount_ = nullptr;
}

// The ARM7's start-up, on its own time (arm7.h). Neither traced nor counted against the ARM9's
// time: the processors run side by side.
void Console::startArm7() {
  arm7Started_ = true;
  if (!arm7Program_) return;
  arm7_.powerOn(clock_.now());
  arm7_.timers.catchUp(clock_.now());
  onArm7_ = true;
  try {
    arm7Program_();
  } catch (const Arm7::GivenUp&) {
  }
  onArm7_ = false;
}

Bus::Result Console::arm7Access(std::uintptr_t address, Width width, bool write, std::uint32_t value) {
  const Bus::Result r = write ? arm7_.write(address, width, value & mask(width)) : arm7_.read(address, width);
  if (!r.hit) {
    char why[112];
    std::snprintf(why, sizeof why, "ARM7: %u-bit %s at 0x%08" PRIxPTR ", where nothing answers", 8 * bytes(width),
                  write ? "write" : "read", address);
    stop(RunEnd::Fault, why);
  }
  return r;
}

std::uint32_t Console::readDevice(std::uintptr_t address, Width width) {
  if (onArm7_) return arm7Access(address, width, false, 0).value;
  HostWork host;
  closePlainReads();
  skipIdlePolling(address, width);
  const std::uint64_t start = clock_.now();
  const Bus::Result r = bus_.read(address, width);
  note(start, address, width, false, r.value, r.hit);
  faultUnlessHit(last_);
  clock_.advance(r.cycles);
  reportProgress();
  if (stack_ && !trace_.active()) {
    if (const Bus::Page* page = bus_.plainPage(address)) openPlainReads(*page, address);
  }
  return r.value;
}

void Console::write(std::uintptr_t address, Width width, std::uint32_t value) {
  if (onArm7_) {
    arm7Access(address, width, true, value);
    return;
  }
  HostWork host;
  closePlainReads();  // it may map a bank or set the slot's timing
  const std::uint64_t start = clock_.now();
  const Bus::Result r = bus_.write(address, width, value & mask(width));
  note(start, address, width, true, value & mask(width), r.hit);
  faultUnlessHit(last_);
  clock_.advance(r.cycles);
  if (const auto channel = dma_.takeStarted()) runArm9Dma(*channel);
  reportProgress();
}

void Console::setProgressHook(std::function<void()> hook, std::uint64_t everyCycles) {
  closePlainReads();
  progressHook_ = std::move(hook);
  progressEvery_ = everyCycles;
  nextProgress_ = progressHook_ ? clock_.now() + everyCycles : Clock::kNoLimit;
  nextEvent_ = std::min(nextProgress_, lateTransferAt_);
}

void Console::eventsDue() {
  if (lateTransfer_ && clock_.now() >= lateTransferAt_) {
    const SlotTransfer late = *lateTransfer_;
    lateTransfer_.reset();
    lateTransferAt_ = Clock::kNoLimit;
    runArm7Dma(late);
  }
  if (clock_.now() >= nextProgress_) reportProgressNow();
  nextEvent_ = std::min(nextProgress_, lateTransferAt_);
}

void Console::reportProgressNow() {
  if (!progressHook_) return;
  nextProgress_ = clock_.now() + progressEvery_;
  progressHook_();
}

void Console::waitForVBlank() {
  HostWork host;
  closePlainReads();
  // Console time moves only with accesses: one that began as the last wait ended and is still
  // the latest was the frame's only one.
  const bool onlyReadKeys = !last_.write && last_.address == Keypad::kAddress && last_.time == vblankWaitEnded_;
  last_ = {};  // the program did something other than poll
  if (interrupts_.vblankDelivered()) {
    if (stopWhenWaitingForKeys_ && onlyReadKeys && !keypad_.nextChangeAfter(clock_.now())) {
      stop(RunEnd::WaitingForKeys, "");
    }
    clock_.advanceTo(clock_.nextVBlankStart());
    vblankWaitEnded_ = clock_.now();
    return;
  }
  // No interrupt will end the wait: the DS sleeps until it is switched off.
  if (clock_.limit() == Clock::kNoLimit) {
    stop(RunEnd::Fault, "the program waits for a vertical-blank interrupt that cannot come, and no time limit is set");
  }
  clock_.advanceTo(clock_.limit());
  stop(RunEnd::TimeLimit, "");
}

}  // namespace sim
