// The C library's process and memory system calls on the handheld: one program that never
// ends, and a heap over main RAM between the end of the program and its stack.
//
// malloc is wrapped (the link asks for it): a request of whole cache lines gets a block that
// starts one. newlib-nano's blocks are only 8-byte aligned, and a card driver may be handed only
// whole lines (dldi_device.h), so a 128 KiB buffer at 8 mod 32 went to the card through a
// 4-sector bounce buffer, 64 driver calls and a CPU copy where one call does.
#include <malloc.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "ds/system.h"

extern "C" {
extern char __end__[];
extern char __heap_limit[];

void* _sbrk(std::ptrdiff_t increment) {
  static char* top = __end__;
  if (increment > __heap_limit - top || increment < __end__ - top) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
  }
  char* const previous = top;
  top += increment;
  return previous;
}

void* __real_malloc(std::size_t bytes);

void* __wrap_malloc(std::size_t bytes) {
  constexpr std::size_t kLine = 32;  // the ARM9's data cache line
  if (bytes >= kLine && bytes % kLine == 0) return memalign(kLine, bytes);
  return __real_malloc(bytes);
}

[[noreturn]] void _exit(int) { ds::halt(); }

// Signals are not delivered; abort() goes on to _exit.
int _kill(int, int) {
  errno = EINVAL;
  return -1;
}

int _getpid() { return 1; }
}
