// The DS's heap as the program sees it: how large a block malloc can still hand out. The DS has
// 4 MiB of main RAM for program, stack and heap, so a request far beyond that fails there;
// tests shrink the limit to see what the program does when malloc says no.
//
// The program's malloc calls reach this device because every program linked with the console
// is linked with --wrap=malloc: its calls land in __wrap_malloc, which asks the current
// console's heap and otherwise passes them on. Without a console, malloc is the host's own.
#pragma once

#include <cstddef>

namespace sim {

class Heap {
 public:
  // Room for everything the program takes (its largest block is 128 KiB), short of main RAM.
  static constexpr std::size_t kDefaultLargestBlock = 3u << 20;

  Heap();
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  bool grants(std::size_t bytes) const { return bytes <= largestBlock; }

  // The heap of the console that exists now, if one does.
  static Heap* current();

  std::size_t largestBlock = kDefaultLargestBlock;
  std::size_t refused = 0;  // requests turned down so far
};

}  // namespace sim
