/* Preloaded into the compilers by cmake/compile-cpu (scripts/compiler-cache.sh builds it): asks
 * for transparent huge pages for every large anonymous mapping. GCC takes its memory in 2 MiB
 * mmaps of its own, which glibc's malloc.hugetlb setting does not reach; where the kernel gives
 * huge pages only when asked (madvise mode), each of those pages is otherwise faulted in 4 KiB at
 * a time, and a page fault is dear on a virtual machine: a g++ compile takes about a tenth less
 * CPU with it. Nothing else changes: the mapping and its contents are the ones asked for. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  typedef void* (*MmapFunction)(void*, size_t, int, int, int, off_t);
  static MmapFunction next;
  if (next == NULL) next = (MmapFunction)dlsym(RTLD_NEXT, "mmap");
  void* mapped = next(address, length, protection, flags, fd, offset);
  if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) && length >= ((size_t)2 << 20)) {
    madvise(mapped, length, MADV_HUGEPAGE);
  }
  return mapped;
}
