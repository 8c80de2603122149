// What the start-up code runs between setting up memory and entering `main`.
#include "clock_date.h"
#include "runtime.h"

extern "C" {
using Constructor = void (*)();
extern Constructor __preinit_array_start[], __preinit_array_end[];
extern Constructor __init_array_start[], __init_array_end[];

// Static objects register their destructors against this handle; they are never run.
void* __dso_handle = nullptr;

void platform_start() {
  ds::hw::resetVideo();
  ds::hw::enableVBlankInterrupt();
  ds::hw::startTimeCount();  // the card's file dates move on from the clock's reading with it
  for (Constructor* c = __preinit_array_start; c != __preinit_array_end; ++c) (*c)();
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
}
}
