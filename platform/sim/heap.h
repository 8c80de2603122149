// The DS's heap: the program's malloc and operator new take their blocks from memory the console
// owns, as much as a DS has for them: main RAM's 4 MiB less the 4 KiB the loaders keep at its
// top, the program's stack and its image (platform/hw/arm9.ld). The handheld image is about
// 321 KiB; the heap here leaves it 384 KiB so that growing a little does not make the console
// kinder than the DS. Tests can cap the largest block to see what the program does when malloc
// says no. The heap is mapped where a DS has it, from kDsAddress, whenever the host leaves that
// range free (it always does for the one console's heap), so that the program's heap pointers
// are main RAM addresses that fit a DMA channel's 32-bit registers.
//
// Every program linked with the console has its malloc, free, calloc and realloc calls wrapped
// (--wrap, platform/CMakeLists.txt) and operator new and delete replaced. While the program runs
// (and the console is not doing its own work on its behalf), new blocks come from the current
// console's heap; at all other times from the host's. A block goes back to wherever it came
// from, whoever frees it, so objects built outside a run can be freed inside one and the other
// way round, as long as the console still exists. The heap is a first-fit list of free ranges;
// at the end of a console its memory goes whole, whatever the program still held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class Heap {
 public:
  static constexpr std::size_t kMainRamBytes = 4u << 20;
  static constexpr std::size_t kLoaderReserveBytes = 4u << 10;
  static constexpr std::size_t kImageAllowanceBytes = 384u << 10;
  static constexpr std::size_t kCapacity = kMainRamBytes - kLoaderReserveBytes - SLOTCOPY_STACK_BYTES - kImageAllowanceBytes;
  static constexpr std::size_t kAlignment = 16;
  static constexpr std::size_t kNoCap = ~std::size_t{0};
  // Main RAM's address past the program's image, where the heap starts on a DS.
  static constexpr std::uintptr_t kDsAddress = 0x02000000 + kImageAllowanceBytes;

  explicit Heap(std::size_t capacity = kCapacity);
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // The heap of the console that exists now, if one does; it stays current until it is gone.
  // Inline: every bus access of the program asks it (HostWork).
  static Heap* current() { return current_; }
  void makeCurrent() { current_ = this; }

  // A block of at least `bytes`, aligned to `alignment` (a power of two), or nullptr when no
  // free range holds it or it is larger than `largestBlock`.
  void* allocate(std::size_t bytes, std::size_t alignment = kAlignment);
  void release(void* block);
  // realloc's rules, inside the heap: nullptr (and the old block untouched) when it cannot grow.
  void* resize(void* block, std::size_t bytes);
  bool owns(const void* p) const { return p >= memory_ && p < memory_ + capacity_; }
  std::size_t blockBytes(const void* block) const;
  // Memory a DMA may still reach at a moment the program cannot know (an ARM7 that took a request
  // the ARM9 had given up on): from now on, freeing a block that holds any of it ends the run
  // with a fault, because on a DS the late DMA would reach whatever the block had become.
  void keepFromRelease(const void* start, std::size_t bytes);

  std::size_t capacity() const { return capacity_; }
  std::size_t bytesInUse() const { return inUse_; }

  // Whether new blocks come from here now: switched on while the program runs, off again
  // while the console works for it (its bus, its trace) and after the run.
  bool taking() const { return taking_ && !hostWork_; }
  void setTaking(bool on) { taking_ = on; }
  // Host allocations for the console's own work while the program runs (see HostWork).
  void enterHostWork() { ++hostWork_; }
  void leaveHostWork() { --hostWork_; }
  void resetHostWork() { hostWork_ = 0; }

  std::size_t largestBlock = kNoCap;  // a test's cap on any one block
  std::size_t refused = 0;            // requests turned down so far

 private:
  struct FreeRange {
    std::size_t offset;
    std::size_t bytes;
    FreeRange* next;  // kept in address order, inside the free memory itself
  };
  struct Header {
    std::size_t start;  // offset of the range the block was carved from
    std::size_t bytes;  // that range's length
  };

  FreeRange* rangeAt(std::size_t offset) { return reinterpret_cast<FreeRange*>(memory_ + offset); }
  const Header* headerOf(const void* block) const { return static_cast<const Header*>(block) - 1; }
  void insertFree(std::size_t offset, std::size_t bytes);

  std::size_t capacity_;
  unsigned char* memory_;
  FreeRange* free_ = nullptr;
  std::size_t inUse_ = 0;
  struct Kept {
    const unsigned char* start;
    const unsigned char* end;
  };
  std::vector<Kept> kept_;
  bool taking_ = false;
  unsigned hostWork_ = 0;
  static inline Heap* current_ = nullptr;
};

// The console's own work done on the program's stack (a bus access, a trace line, a progress
// report) allocates from the host, not from the program's heap.
class HostWork {
 public:
  HostWork() : heap_(Heap::current()) {
    if (heap_) heap_->enterHostWork();
  }
  ~HostWork() {
    if (heap_) heap_->leaveHostWork();
  }
  HostWork(const HostWork&) = delete;
  HostWork& operator=(const HostWork&) = delete;

 private:
  Heap* heap_;
};

}  // namespace sim
