// The C library's process and memory system calls on the handheld: one program that never
// ends, and a heap over main RAM between the end of the program and its stack.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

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

[[noreturn]] void _exit(int) { ds::halt(); }

// Signals are not delivered; abort() goes on to _exit.
int _kill(int, int) {
  errno = EINVAL;
  return -1;
}

int _getpid() { return 1; }
}
