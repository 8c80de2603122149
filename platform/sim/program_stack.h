// The program's own stack, as on the DS: the size the handheld's linker script gives it
// (platform/hw/arm9.ld, __stack_size), with inaccessible memory below it, so that a program that
// outgrows it faults at once instead of writing over whatever lies beneath.
//
// The program runs on it as a separate context of the host thread (ucontext). The console
// switches to it for a run and comes back when the program returns or when the run is cut
// (leave()); a cut program is never resumed. A fault in the guard, caught on an alternate signal
// stack, cuts the run as a stack overflow; any other fault is left to whoever handled it before.
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <cstddef>

namespace sim {

class ProgramStack {
 public:
  static constexpr std::size_t kBytes = SLOTCOPY_STACK_BYTES;
  // Well beyond the largest frame the program could push at once, so no frame jumps it.
  static constexpr std::size_t kGuardBytes = 256u << 10;

  enum class Left { Switched, Overflowed };

  ProgramStack();
  ~ProgramStack();
  ProgramStack(const ProgramStack&) = delete;
  ProgramStack& operator=(const ProgramStack&) = delete;

  // Runs `entry(argument)` on this stack until it calls leave() or overflows. `entry` must not
  // return.
  Left run(void (*entry)(void*), void* argument);
  // From the program's context: back to run()'s caller, for good.
  [[noreturn]] void leave();

  // The stack the program is running on now, if any.
  static ProgramStack* active();
  bool inGuard(const void* address) const;
  // The stack or the guard below it.
  bool holds(const void* address) const {
    const auto* a = static_cast<const unsigned char*>(address);
    return a >= guard_ && a < bottom_ + bytes_;
  }

 private:
  static void start();
  static void onFault(int signal, siginfo_t* info, void* context);

  unsigned char* mapping_ = nullptr;
  std::size_t mappingBytes_ = 0;
  unsigned char* guard_ = nullptr;
  std::size_t guardBytes_ = 0;
  unsigned char* bottom_ = nullptr;  // lowest usable byte of the stack
  std::size_t bytes_ = 0;
  unsigned char* signalStack_ = nullptr;
  std::size_t signalStackBytes_ = 0;

  void (*entry_)(void*) = nullptr;
  void* argument_ = nullptr;
  bool overflowed_ = false;
  ucontext_t host_{};
  ucontext_t program_{};
  const void* hostBottom_ = nullptr;  // the host stack's bounds, for the address sanitizer
  std::size_t hostBytes_ = 0;
  void* hostFakeStack_ = nullptr;
  struct sigaction previousSegv_ {};
  struct sigaction previousBus_ {};
  stack_t previousSignalStack_{};
};

}  // namespace sim
