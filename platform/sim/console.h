// The simulated DS: its devices, the bus between them and the program, console time, the trace,
// and the run that ends at the program's halt or at a console-time limit.
//
// One console at a time is the current one; the program's platform calls go to it. A test makes
// a fresh console, sets it up, and runs program code on it: the program never waits for the
// host, and a run is exactly repeatable.
//
// A run is the program on its own stack (program_stack.h) with its heap in the console's memory
// (heap.h). It ends as a DS program does, at once: at the halt, at the time limit, or at a fault
// a DS would not survive (stack overflow, operator new out of memory, an access to an address
// nothing answers, which the fault names); and, where the run asks, at a wait for keys that no
// scheduled press can end. Nothing of the program runs after that: no
// destructor closes a file or removes one. What it held goes with the console.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "arm7.h"
#include "bus.h"
#include "clock.h"
#include "display.h"
#include "display_engine.h"
#include "dma.h"
#include "ds/bus_access.h"
#include "ds/input.h"
#include "gba_slot.h"
#include "heap.h"
#include "interrupts.h"
#include "keypad.h"
#include "power.h"
#include "real_time_clock.h"
#include "run_stop.h"
#include "shared_ram.h"
#include "storage.h"
#include "timers.h"
#include "trace.h"
#include "vram.h"

namespace sim {

struct RunResult {
  RunEnd end;
  std::uint64_t cycles;  // console time when the run ended
  std::string fault;     // RunEnd::Fault: what happened, for people
};

class ProgramStack;

class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console the platform calls reach; aborts with a message when there is none.
  static Console& current() {
    if (!current_) noConsole();
    return *current_;
  }

  // Runs program code until it halts, returns, faults, or console time reaches the clock's
  // limit. However it ends, it ends there: the program's objects are left as they were.
  RunResult run(const std::function<void()>& program);
  // Ends the run now (run_stop.h); outside a run throws RunStopped.
  [[noreturn]] void stop(RunEnd end, const char* why);

  // The program's side of the bus. Outside a run, an access nothing answers throws RunStopped.
  // Inside a run and without a trace, a read in the page of plain memory the last full read
  // found is answered from it (ds/bus_access.h: sim::PlainReads), at the same price and with
  // the same effect on time as the full path; a write, or a progress report or the time limit
  // due, sends the next read the full way.
  std::uint32_t read(std::uintptr_t address, Width width) {
    switch (width) {
      case Width::Byte: return plainOr<std::uint8_t>(address, width);
      case Width::Half: return plainOr<std::uint16_t>(address, width);
      case Width::Word: break;
    }
    return plainOr<std::uint32_t>(address, width);
  }
  void write(std::uintptr_t address, Width width, std::uint32_t value);
  // The BIOS's vertical-blank wait: ends at the next vertical blank when the interrupt reaches
  // its handler (interrupts.h), and never otherwise.
  void waitForVBlank();

  // DMA (console_dma.cpp). A transfer's units are bus accesses, in the trace as `by`'s: the
  // slot answers them by the settings of the processor the channel belongs to. Main RAM is the
  // console's heap; a unit that would touch a TCM, the program's stack or anything the channel's
  // processor does not reach stops the run with a fault that says so.
  void runDma(const DmaTransfer& transfer, Agent by);
  // ds::arm7SlotTransfer: the ARM7's DMA3, timed by its own EXMEMCNT bits 0-6, as arm7Serving
  // has the ARM7 serve it. False when the ARM7 refuses the request, or after the 100 ms the ARM9
  // waits; after those 100 ms, and after stopSlotTransfers(), false at once, with nothing done,
  // until the console is gone (switched off).
  bool arm7SlotTransfer(std::uintptr_t source, std::uintptr_t destination, std::uint32_t units,
                        std::uint16_t exmemcnt);
  void stopSlotTransfers() { slotTransfersStopped_ = true; }
  bool slotTransfersStopped() const { return slotTransfersStopped_; }
  // The ARM9's data cache calls, which go into the trace. Invalidating lines that hold anything
  // beyond the block of the console's heap the range starts (partial lines at either end of
  // it) would drop data the program wrote there: a fault.
  void dataCache(CacheOp op, const void* base, std::size_t bytes);
  // How the ARM7 serves the ARM9's slot transfers.
  enum class Arm7Serving : std::uint8_t {
    InTime,  // the program's own ARM7 code: each request taken at once, answered when its DMA is done
    Never,   // hung, or running some other code: nothing taken, and every call gives up
    Late,    // takes each request just as the ARM9 gives up on it, and makes its DMA kArm7LateCycles
             // later, onto the slot as its owner bit then stands and into main RAM as it then is
  };
  Arm7Serving arm7Serving = Arm7Serving::InTime;
  static constexpr std::uint64_t kArm7HandshakeCycles = 2 * 335;  // two IPC interrupts, about 10 µs each
  static constexpr std::uint64_t kArm7LateCycles = Clock::kBusHz / 1000;

  // For a program whose every vertical-blank wait is a wait for the owner's keys (slotsave's
  // menus and questions): the run ends with RunEnd::WaitingForKeys at a wait whose frame did
  // nothing but read KEYINPUT once, when no key will change again. Each frame after it would be
  // the same until the limit. Off by default: another program may count frames while it polls.
  void setStopWhenWaitingForKeys(bool on) { stopWhenWaitingForKeys_ = on; }

  // Calls `hook` whenever console time has moved on by another `everyCycles` (a runner's
  // progress line); a null hook stops it.
  void setProgressHook(std::function<void()> hook, std::uint64_t everyCycles);

  Clock& clock() { return clock_; }
  Trace& trace() { return trace_; }
  Power& power() { return power_; }
  Interrupts& interrupts() { return interrupts_; }
  DisplayEngine& mainEngine() { return mainEngine_; }
  DisplayEngine& subEngine() { return subEngine_; }
  VramBanks& vram() { return vram_; }
  Keypad& keypad() { return keypad_; }
  GbaSlot& slot() { return slot_; }
  Arm9Dma& dma() { return dma_; }
  Storage& storage() { return storage_; }
  RealTimeClock& realTimeClock() { return rtc_; }
  SharedRam& sharedRam() { return sharedRam_; }
  Timers& timers() { return timers_; }  // the ARM9's
  Arm7& arm7() { return arm7_; }
  // What the ARM7 runs at power-on: the handheld's start-up clock read, unless a test puts other
  // ARM7 code in its place before the first run. Its hardware accesses reach the ARM7's bus.
  void setArm7Program(std::function<void()> program) { arm7Program_ = std::move(program); }
  ds::KeyScanner& keyScanner() { return keyScanner_; }
  // The two screens as they look now: pictures and text.
  const Display& display() const { return display_; }
  Heap& heap() { return heap_; }

 private:
  [[noreturn]] static void noConsole();
  template <typename T>
  std::uint32_t plainOr(std::uintptr_t address, Width width) {
    T value;
    return plainReads.read(address, value) ? value : readDevice(address, width);
  }
  std::uint32_t readDevice(std::uintptr_t address, Width width);
  void note(std::uint64_t start, std::uintptr_t address, Width width, bool write, std::uint32_t value, bool hit,
            Agent by = Agent::Arm9);
  void runArm9Dma(unsigned channel);
  void dmaUnit(std::uintptr_t address, Width width, bool write, std::uint32_t& value, Agent by, bool sequential);
  // The checks every access makes are here, inline; what they rarely lead to is in the .cpp.
  void skipIdlePolling(std::uintptr_t address, Width width) {
    if (address == Keypad::kAddress && width == Width::Half) skipIdlePollingOfKeys();
  }
  void skipIdlePollingOfKeys();
  // Whatever is due at this point of console time: a late ARM7 transfer, a progress report.
  void reportProgress() {
    if (clock_.now() >= nextEvent_) eventsDue();
  }
  void eventsDue();
  void reportProgressNow();
  void faultUnlessHit(const Access& access) {
    if (!access.hit) faultAt(access);
  }
  [[noreturn]] void faultAt(const Access& access);
  static void enterProgram(void* console);
  void startArm7();
  struct SlotTransfer {
    std::uintptr_t source;
    std::uintptr_t destination;
    std::uint32_t units;
    std::uint16_t exmemcnt;
  };
  static bool refusedByArm7(const SlotTransfer& transfer);
  void runArm7Dma(const SlotTransfer& transfer);
  Bus::Result arm7Access(std::uintptr_t address, Width width, bool write, std::uint32_t value);
  static void onTimeLimit(void* console);

  Heap heap_;  // first made, last gone: everything after it may hold blocks of it
  Clock clock_;
  Trace trace_;
  Power power_;
  DisplayEngine mainEngine_{0x04000000, 0x05000000};
  DisplayEngine subEngine_{0x04001000, 0x05000400};
  VramBanks vram_;
  Keypad keypad_;
  GbaSlot slot_;
  Interrupts interrupts_;
  Arm9Dma dma_;
  Storage storage_;
  RealTimeClock rtc_{clock_};
  SharedRam sharedRam_;
  Timers timers_;
  Arm7 arm7_{rtc_, sharedRam_};
  Bus bus_{{power_, mainEngine_, subEngine_, vram_, keypad_, slot_, interrupts_, timers_, sharedRam_, clock_, dma_}};
  Display display_{power_, mainEngine_, subEngine_, vram_};
  ds::KeyScanner keyScanner_;  // the platform's key state belongs to the program's console

  // The run in progress.
  const std::function<void()>* program_ = nullptr;
  ProgramStack* stack_ = nullptr;
  RunEnd end_ = RunEnd::Returned;
  std::string fault_;

  std::function<void()> arm7Program_;
  bool arm7Started_ = false;  // once, at the first run: power-on
  bool onArm7_ = false;       // the accesses now are the ARM7's
  bool slotTransfersStopped_ = false;
  std::optional<SlotTransfer> lateTransfer_;  // taken by a late ARM7, its DMA still to come
  std::uint64_t lateTransferAt_ = Clock::kNoLimit;

  Access last_{};  // the access before the current one (after plain reads, only their page's address)
  std::uint64_t vblankWaitEnded_ = Clock::kNoLimit;  // console time the last vertical-blank wait ended
  bool stopWhenWaitingForKeys_ = false;

  // The page of plain memory reads are answered from without the bus (sim::plainReads, which
  // belongs to the current console); empty outside a run.
  void openPlainReads(const Bus::Page& page, std::uintptr_t address);
  void closePlainReads();
  std::uint64_t* plainReadsCount_ = nullptr;  // the page's device's count of reads that reached it

  std::function<void()> progressHook_;
  std::uint64_t progressEvery_ = 0;
  std::uint64_t nextProgress_ = Clock::kNoLimit;  // never, without a hook
  std::uint64_t nextEvent_ = Clock::kNoLimit;     // the earlier of that and lateTransferAt_

  static inline Console* current_ = nullptr;
};

}  // namespace sim
