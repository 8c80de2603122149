/*
 * Holds a sparse card in 2 MiB anonymous mappings, keyed by chunk number. A mapping is made only
 * when a write puts a nonzero byte into a chunk that has none yet, and reads of unmapped chunks
 * give zeros. Each write call is first counted and checked against the armed fault, then split at
 * chunk boundaries. saveImage writes only the mapped chunks into a file sized to the whole card.
 */
#include "memory_card.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "heap.h"

namespace sim {

MemoryCard::~MemoryCard() {
  for (const auto& [chunk, memory] : chunks_) ::munmap(memory, kChunkBytes);
}

bool MemoryCard::writeFails(std::uint32_t first, std::uint32_t count) {
  ++writeCalls_;
  switch (fault_.kind) {
    case Fault::None: return false;
    case Fault::NthWrite: return writeCalls_ == fault_.call;
    // The 64-bit sum keeps a run that ends near UINT32_MAX from wrapping. A call with count 0
    // touches no sector, so it never fails here.
    case Fault::WritesToSectors: return count > 0 && first + std::uint64_t{count} > fault_.first && first < fault_.end;
    case Fault::PulledOut: return true;
    case Fault::KeepsNothing: return false;
  }
  return false;
}

bool MemoryCard::readSectors(std::uint32_t first, std::uint32_t count, void* out) {
  // Reads go on under every fault except PulledOut, so a KeepsNothing card shows the old data.
  if (!inRange(first, count) || fault_.kind == Fault::PulledOut) return false;
  auto* to = static_cast<std::uint8_t*>(out);
  while (count > 0) {
    // Example: first 5000, count 200 lies in chunk 1 from sector 904 and takes one step of 200.
    // First 4000, count 200 takes 96 sectors in chunk 0, then 104 in chunk 1.
    const std::uint32_t chunk = first / kChunkSectors;
    const std::uint32_t within = first % kChunkSectors;
    const std::uint32_t step = std::min(count, kChunkSectors - within);
    const std::size_t bytes = std::size_t{step} * fat::kSectorSize;
    const auto found = chunks_.find(chunk);
    if (found == chunks_.end()) std::memset(to, 0, bytes);
    else std::memcpy(to, found->second + std::size_t{within} * fat::kSectorSize, bytes);
    to += bytes;
    first += step;
    count -= step;
  }
  return true;
}

bool MemoryCard::writeSectors(std::uint32_t first, std::uint32_t count, const void* in) {
  if (writeFails(first, count) || !inRange(first, count)) return false;
  if (fault_.kind == Fault::KeepsNothing && first + std::uint64_t{count} > fault_.first) {
    // Example: KeepsNothing from 100. A write of 10 sectors at 95 keeps 5 of them; one at 120
    // keeps none, yet still returns true.
    count = first < fault_.first ? fault_.first - first : 0;  // the rest is lost, unreported
  }
  HostWork host;  // the card is the console's, not the program's: its memory is the host's
  const auto* from = static_cast<const std::uint8_t*>(in);
  while (count > 0) {
    const std::uint32_t chunk = first / kChunkSectors;
    const std::uint32_t within = first % kChunkSectors;
    const std::uint32_t step = std::min(count, kChunkSectors - within);
    const std::size_t bytes = std::size_t{step} * fat::kSectorSize;
    auto found = chunks_.find(chunk);
    if (found == chunks_.end()) {
      // Zeros where nothing was written yet change nothing.
      if (std::all_of(from, from + bytes, [](std::uint8_t b) { return b == 0; })) {
        from += bytes;
        first += step;
        count -= step;
        continue;
      }
      void* memory = ::mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memory == MAP_FAILED) return false;  // the host is out of memory: the card fails the write
      ::madvise(memory, kChunkBytes, MADV_HUGEPAGE);
      found = chunks_.emplace(chunk, static_cast<std::uint8_t*>(memory)).first;
    }
    std::memcpy(found->second + std::size_t{within} * fat::kSectorSize, from, bytes);
    from += bytes;
    first += step;
    count -= step;
  }
  return true;
}

bool MemoryCard::saveImage(const std::string& path) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Sizing the file to the whole card first gives it its full length even when the last chunk was
  // never written; unmapped chunks stay holes.
  bool written = ::ftruncate(fd, static_cast<off_t>(std::uint64_t{sectors_} * fat::kSectorSize)) == 0;
  for (const auto& [chunk, memory] : chunks_) {
    const off_t at = static_cast<off_t>(std::uint64_t{chunk} * kChunkBytes);
    const std::size_t bytes =
        std::min<std::uint64_t>(kChunkBytes, std::uint64_t{sectors_} * fat::kSectorSize - static_cast<std::uint64_t>(at));
    std::size_t done = 0;
    while (written && done < bytes) {
      const ssize_t moved = ::pwrite(fd, memory + done, bytes - done, at + static_cast<off_t>(done));
      if (moved < 0 && errno == EINTR) continue;
      // A pwrite that moves 0 bytes counts as failure, which ends the loop rather than repeating
      // it.
      written = moved > 0;
      if (written) done += static_cast<std::size_t>(moved);
    }
  }
  return ::close(fd) == 0 && written;
}

}  // namespace sim
