/*
 * Runs the program on its own mmap'd stack, with an inaccessible guard below it, and switches
 * between host and program through ucontext. run() saves the host context and jumps to start(),
 * which calls the entry; leave() jumps back, and then run() returns. While the program runs,
 * SIGSEGV and SIGBUS go to onFault on a separate signal stack, so an overflow into the guard is
 * reported as Overflowed. Each switch is announced to the address sanitizer when it is built in.
 */
#include "program_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SLOTCOPY_SIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SLOTCOPY_SIM_ASAN 1
#endif

#ifdef SLOTCOPY_SIM_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace sim {

namespace {

// The stack now running. start() and onFault read it because they get no pointer of their own, and
// run() refuses a second one while it is set.
ProgramStack* activeStack = nullptr;

std::size_t roundUpToPage(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Example: with 4096-byte pages, 10000 bytes round up to 12288.
  return (bytes + page - 1) / page * page;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sim::ProgramStack: %s\n", what);
  std::abort();
}

// The address sanitizer has to be told whenever the thread moves from one stack to another.
void startSwitch([[maybe_unused]] void** fakeStackSave, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t bytes) {
#ifdef SLOTCOPY_SIM_ASAN
  __sanitizer_start_switch_fiber(fakeStackSave, bottom, bytes);
#endif
}

void finishSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** oldBottom,
                  [[maybe_unused]] std::size_t* oldBytes) {
#ifdef SLOTCOPY_SIM_ASAN
  __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldBytes);
#endif
}

}  // namespace

ProgramStack::ProgramStack() {
  guardBytes_ = roundUpToPage(kGuardBytes);
  bytes_ = roundUpToPage(kBytes);
  mappingBytes_ = guardBytes_ + bytes_;
  // The guard is at the low end because the stack grows down toward bottom_. MAP_NORESERVE
  // reserves no swap for stack pages that are never touched.
  void* mapping = mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) fail("no host memory for the program's stack");
  mapping_ = static_cast<unsigned char*>(mapping);
  guard_ = mapping_;
  bottom_ = mapping_ + guardBytes_;
  if (mprotect(guard_, guardBytes_, PROT_NONE) != 0) fail("cannot protect the guard below the program's stack");

  // A fault on an overflowed stack cannot run its handler on that stack, so the handler gets a
  // separate 64 KiB one.
  signalStackBytes_ = roundUpToPage(64u << 10);
  void* signalStack = mmap(nullptr, signalStackBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (signalStack == MAP_FAILED) fail("no host memory for the fault handler's stack");
  signalStack_ = static_cast<unsigned char*>(signalStack);
}

ProgramStack::~ProgramStack() {
#ifdef SLOTCOPY_SIM_ASAN
  // A cut program leaves its frames' poisoned red zones behind; the memory goes back clean.
  __asan_unpoison_memory_region(bottom_, bytes_);
  __asan_unpoison_memory_region(signalStack_, signalStackBytes_);
#endif
  munmap(signalStack_, signalStackBytes_);
  munmap(mapping_, mappingBytes_);
}

ProgramStack* ProgramStack::active() { return activeStack; }

bool ProgramStack::inGuard(const void* address) const {
  const auto* a = static_cast<const unsigned char*>(address);
  return a >= guard_ && a < guard_ + guardBytes_;
}

ProgramStack::Left ProgramStack::run(void (*entry)(void*), void* argument) {
  if (activeStack) fail("a program is running already");
  entry_ = entry;
  argument_ = argument;
  overflowed_ = false;

  // makecontext needs a context filled in by getcontext. uc_link is null because start() never
  // returns.
  if (getcontext(&program_) != 0) fail("getcontext failed");
  program_.uc_stack.ss_sp = bottom_;
  program_.uc_stack.ss_size = bytes_;
  program_.uc_link = nullptr;
  makecontext(&program_, &ProgramStack::start, 0);

  const stack_t signalStack{signalStack_, 0, signalStackBytes_};
  sigaltstack(&signalStack, &previousSignalStack_);
  struct sigaction onFault {};
  onFault.sa_sigaction = &ProgramStack::onFault;
  onFault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&onFault.sa_mask);
  sigaction(SIGSEGV, &onFault, &previousSegv_);
  sigaction(SIGBUS, &onFault, &previousBus_);

  activeStack = this;
  // getcontext returns a second time when the program's side switches back here. (Not
  // swapcontext: the address sanitizer warns about it, and the switch is annotated here anyway.)
  volatile bool back = false;
  if (getcontext(&host_) != 0) fail("getcontext failed");
  // back is volatile, so the value set before setcontext is still seen when getcontext returns a
  // second time, and that return skips the switch.
  if (!back) {
    back = true;
    startSwitch(&hostFakeStack_, bottom_, bytes_);
    setcontext(&program_);
    fail("could not switch to the program");
  }
  // Reached only through leave(). The program's context is abandoned, not resumed, and the earlier
  // handlers and signal stack are put back.
  finishSwitch(hostFakeStack_, nullptr, nullptr);
  activeStack = nullptr;

  sigaction(SIGBUS, &previousBus_, nullptr);
  sigaction(SIGSEGV, &previousSegv_, nullptr);
  sigaltstack(&previousSignalStack_, nullptr);
  return overflowed_ ? Left::Overflowed : Left::Switched;
}

void ProgramStack::start() {
  ProgramStack* self = activeStack;
  // Records the host stack's bounds, which leave() passes to the sanitizer when switching back.
  finishSwitch(nullptr, &self->hostBottom_, &self->hostBytes_);
  self->entry_(self->argument_);
  fail("the program's entry returned");
}

void ProgramStack::leave() {
  startSwitch(nullptr, hostBottom_, hostBytes_);  // this context is done with for good
  setcontext(&host_);
  fail("could not switch back from the program");
}

void ProgramStack::onFault(int signal, siginfo_t* info, void*) {
  ProgramStack* self = activeStack;
  if (self && self->inGuard(info->si_addr)) {
    self->overflowed_ = true;
    // leave() does not return, so the faulting access is never run again; the program's frames are
    // simply abandoned.
    self->leave();
  }
  // Not the guard: whoever handled this fault before does so when the access runs again.
  if (self) sigaction(signal, signal == SIGSEGV ? &self->previousSegv_ : &self->previousBus_, nullptr);
  else ::signal(signal, SIG_DFL);
}

}  // namespace sim
