#include "heap.h"

#include <cstdlib>

namespace sim {

namespace {
Heap* currentHeap = nullptr;
}

Heap::Heap() { currentHeap = this; }
Heap::~Heap() { currentHeap = nullptr; }
Heap* Heap::current() { return currentHeap; }

}  // namespace sim

extern "C" {

void* __real_malloc(std::size_t bytes);

void* __wrap_malloc(std::size_t bytes) {
  sim::Heap* heap = sim::Heap::current();
  if (heap && !heap->grants(bytes)) {
    ++heap->refused;
    return nullptr;
  }
  return __real_malloc(bytes);
}

}  // extern "C"
