/*
 * Gives the console program a heap carved from one host mapping, placed at the DS main RAM address
 * when that range is free. Free space is a list of ranges kept sorted by offset, each one's
 * bookkeeping stored in the free memory itself; allocation is first fit, with a header before each
 * payload recording the whole range taken, so release returns alignment gaps too and merges with
 * neighbours. The malloc family is routed through __wrap_ functions and operator new and delete
 * are replaced, so blocks come from the current heap while it is taking and every free goes back
 * to whichever side owns the block.
 */
#include "heap.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "run_stop.h"

namespace sim {

namespace {

constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kSmallestRange = 32;  // room for a free range's own bookkeeping

// `to` must be a power of two: roundUp(17, 16) is 32, roundUp(32, 16) stays 32.
constexpr std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

}  // namespace

// The capacity is rounded up to kAlignment, and the whole mapping starts as one free range.
Heap::Heap(std::size_t capacity) : capacity_(roundUp(capacity, kAlignment)) {
  void* memory = MAP_FAILED;
  if (capacity_ <= kCapacity) {
    // Where a DS has it, when that range of the host's address space is free (a second heap
    // goes elsewhere): the program's pointers into it are then the main RAM addresses that a
    // DMA channel's 32-bit registers take.
    void* const wanted = reinterpret_cast<void*>(kDsAddress);
    // MAP_FIXED_NOREPLACE fails instead of replacing a mapping already at that address, such as a
    // first heap's.
    memory = mmap(wanted, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (memory != MAP_FAILED && memory != wanted) {  // a kernel that took the address as a hint only
      munmap(memory, capacity_);
      memory = MAP_FAILED;
    }
  }
  // Anywhere the kernel chooses; pointers then no longer equal DS addresses.
  if (memory == MAP_FAILED) memory = mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::fputs("sim::Heap: no host memory for the console's heap\n", stderr);
    std::abort();
  }
  memory_ = static_cast<unsigned char*>(memory);
  insertFree(0, capacity_);
}

Heap::~Heap() {
  munmap(memory_, capacity_);
  // Clears the current heap so that current() never returns a destroyed one.
  if (current_ == this) current_ = nullptr;
}


void* Heap::allocate(std::size_t bytes, std::size_t alignment) {
  if (alignment < kAlignment) alignment = kAlignment;
  if (bytes > largestBlock || bytes > capacity_) {
    ++refused;
    return nullptr;
  }
  // A zero-byte request still takes a range, so each call returns a distinct pointer.
  const std::size_t wanted = bytes ? bytes : 1;
  for (FreeRange** link = &free_; *link; link = &(*link)->next) {
    FreeRange* range = *link;
    // Worked example: a free range at offset 0 of 4096 bytes, 20 bytes asked, alignment 16:
    // payload 16, end roundUp(36, 16) = 48, so 48 bytes are used and a free range of 4048 bytes
    // starts at 48.
    const std::size_t payload = roundUp(range->offset + kHeaderBytes, alignment);
    const std::size_t end = roundUp(payload + wanted, kAlignment);
    if (end > range->offset + range->bytes) continue;
    const std::size_t start = range->offset;
    std::size_t used = end - start;
    FreeRange* const next = range->next;
    // A tail too small to hold a FreeRange goes with the block and the range leaves the list.
    if (range->bytes - used < kSmallestRange) {
      used = range->bytes;
      *link = next;
    } else {
      // The remainder's bookkeeping is written into the free memory at `end`, which the rounding
      // keeps aligned.
      FreeRange* rest = rangeAt(end);
      *rest = {end, range->bytes - used, next};
      *link = rest;
    }
    // A block aligned past its range's start leaves the gap unused until the block is freed.
    auto* header = reinterpret_cast<Header*>(memory_ + payload - kHeaderBytes);
    *header = {start, used};
    inUse_ += used;
    return memory_ + payload;
  }
  ++refused;
  return nullptr;
}

void Heap::release(void* block) {
  if (!block) return;
  // The header holds the range's start, not the payload's, so the alignment gap is returned with
  // the block.
  const Header header = *headerOf(block);
  const unsigned char* const start = memory_ + header.start;
  for (const Kept& kept : kept_) {
    if (kept.start < start + header.bytes && start < kept.end) {
      stopRun(RunEnd::Fault,
              "free of a buffer that the ARM7 took after the ARM9 gave up on it: its late DMA would reach "
              "whatever the memory becomes");
    }
  }
  inUse_ -= header.bytes;
  // Merging happens here, so freed neighbours become one range again.
  insertFree(header.start, header.bytes);
}

std::size_t Heap::blockBytes(const void* block) const {
  const Header* header = headerOf(block);
  // Usable bytes from the pointer to the range's end, which can exceed the request: in the example
  // above, 48 - 16 = 32.
  return header->start + header->bytes - static_cast<std::size_t>(static_cast<const unsigned char*>(block) - memory_);
}

void Heap::keepFromRelease(const void* start, std::size_t bytes) {
  const auto* const first = static_cast<const unsigned char*>(start);
  // Any later release overlapping this range ends the run.
  kept_.push_back({first, first + bytes});
}

void* Heap::resize(void* block, std::size_t bytes) {
  // Follows realloc: a null block allocates, and a failed move returns null with the old block
  // untouched.
  if (!block) return allocate(bytes);
  // Shrinking, or growing within the rounding slack, keeps the block where it is.
  if (bytes <= blockBytes(block)) return block;
  void* moved = allocate(bytes);
  if (!moved) return nullptr;
  // The new block is larger than blockBytes(block), so the old usable bytes always fit.
  std::memcpy(moved, block, blockBytes(block));
  release(block);
  return moved;
}

void Heap::insertFree(std::size_t offset, std::size_t bytes) {
  FreeRange** link = &free_;
  FreeRange* before = nullptr;
  // Stops at the first range at or past `offset`, keeping the list sorted.
  while (*link && (*link)->offset < offset) {
    before = *link;
    link = &(*link)->next;
  }
  FreeRange* after = *link;
  // Worked example: with [0, 32) and [64, 96) free, inserting 32 bytes at 32 extends the first
  // range to 64 and then swallows the second, leaving [0, 96).
  if (before && before->offset + before->bytes == offset) {
    before->bytes += bytes;
    if (after && before->offset + before->bytes == after->offset) {
      before->bytes += after->bytes;
      before->next = after->next;
    }
    return;
  }
  // No neighbour before: the new range's bookkeeping goes into the freed memory itself.
  FreeRange* range = rangeAt(offset);
  *range = {offset, bytes, after};
  if (after && offset + bytes == after->offset) {
    range->bytes += after->bytes;
    range->next = after->next;
  }
  *link = range;
}

}  // namespace sim

// The program's allocation calls. A block from the console's heap goes back there; anything else
// is the host's.
namespace {

// New blocks come from the console's heap only while it is taking.
sim::Heap* takingHeap() {
  sim::Heap* heap = sim::Heap::current();
  return heap && heap->taking() ? heap : nullptr;
}

// Frees go by address, not by taking, so a block stays the heap's after the heap stops handing out
// new ones.
sim::Heap* owner(const void* block) {
  sim::Heap* heap = sim::Heap::current();
  return heap && block && heap->owns(block) ? heap : nullptr;
}

}  // namespace

extern "C" {

void* __real_malloc(std::size_t bytes);
void __real_free(void* block);
void* __real_calloc(std::size_t count, std::size_t bytes);
void* __real_realloc(void* block, std::size_t bytes);

void* __wrap_malloc(std::size_t bytes) {
  if (sim::Heap* heap = takingHeap()) return heap->allocate(bytes);
  return __real_malloc(bytes);
}

void __wrap_free(void* block) {
  if (sim::Heap* heap = owner(block)) return heap->release(block);
  __real_free(block);
}

void* __wrap_calloc(std::size_t count, std::size_t bytes) {
  sim::Heap* heap = takingHeap();
  if (!heap) return __real_calloc(count, bytes);
  // Refuses a count and size whose product would pass kNoCap, before multiplying.
  if (bytes && count > sim::Heap::kNoCap / bytes) return nullptr;
  void* block = heap->allocate(count * bytes);
  if (block) std::memset(block, 0, count * bytes);
  return block;
}

void* __wrap_realloc(void* block, std::size_t bytes) {
  if (sim::Heap* heap = owner(block)) return heap->resize(block, bytes);
  sim::Heap* heap = takingHeap();
  // A host block is resized by the host even while the heap is taking; only a null block starts
  // there.
  if (!heap || block) return __real_realloc(block, bytes);  // a host block stays a host block
  return heap->allocate(bytes);
}

}  // extern "C"

// operator new and delete, replaced for the whole program: the standard library's own calls
// (a string growing, say) land here too. On the DS a failed operator new has no handler to go
// to and ends the program, so here it ends the run.
namespace {

// Shared by every operator new form: the heap path ends the run on failure unless nothrow; the
// host path allocates at least one byte, uses posix_memalign for alignments above kAlignment, and
// throws bad_alloc unless nothrow.
void* programNew(std::size_t bytes, std::size_t alignment, bool nothrow) {
  if (sim::Heap* heap = takingHeap()) {
    if (void* block = heap->allocate(bytes, alignment)) return block;
    if (nothrow) return nullptr;
    char why[80];
    std::snprintf(why, sizeof why, "out of memory: operator new could not get %zu bytes", bytes);
    sim::stopRun(sim::RunEnd::Fault, why);
  }
  void* block = nullptr;
  if (alignment <= sim::Heap::kAlignment) {
    block = __real_malloc(bytes ? bytes : 1);
  } else if (posix_memalign(&block, alignment, bytes ? bytes : 1) != 0) {
    block = nullptr;
  }
  if (!block && !nothrow) throw std::bad_alloc();
  return block;
}

// Size and alignment are not needed: __wrap_free routes by owner, and the host's free takes
// posix_memalign blocks too.
void programDelete(void* block) { __wrap_free(block); }

constexpr std::size_t kPlain = sim::Heap::kAlignment;
std::size_t al(std::align_val_t a) { return static_cast<std::size_t>(a); }

}  // namespace

// Plain forms ask for kAlignment; aligned forms pass their std::align_val_t through al.
void* operator new(std::size_t n) { return programNew(n, kPlain, false); }
void* operator new[](std::size_t n) { return programNew(n, kPlain, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return programNew(n, kPlain, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return programNew(n, kPlain, true); }
void* operator new(std::size_t n, std::align_val_t a) { return programNew(n, al(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return programNew(n, al(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return programNew(n, al(a), true); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return programNew(n, al(a), true); }

void operator delete(void* p) noexcept { programDelete(p); }
void operator delete[](void* p) noexcept { programDelete(p); }
void operator delete(void* p, std::size_t) noexcept { programDelete(p); }
void operator delete[](void* p, std::size_t) noexcept { programDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { programDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { programDelete(p); }
void operator delete(void* p, std::align_val_t) noexcept { programDelete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { programDelete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { programDelete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { programDelete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { programDelete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { programDelete(p); }
