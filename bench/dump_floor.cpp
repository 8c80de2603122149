// What the host alone needs for the work of a simulated 32 MiB ROM dump, with no console: the ROM
// file mapped, read 16 bits at a time into a 128 KiB buffer, each buffer appended to fresh memory
// (the card, in 2 MiB huge-page chunks as the runner keeps it), and that memory written out as a
// new file. bench/rom_dump_vs_cp.sh times it beside slotcopy-sim and cp.
//
//   dump_floor ROM OUT
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: dump_floor ROM OUT\n", stderr);
    return 2;
  }
  constexpr std::size_t kChunk = 128 * 1024;
  const int in = ::open(argv[1], O_RDONLY);
  struct stat status {};
  if (in < 0 || ::fstat(in, &status) != 0 || status.st_size < static_cast<off_t>(kChunk)) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t size = static_cast<std::size_t>(status.st_size) / kChunk * kChunk;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, in, 0);
  void* card = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED || card == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  ::madvise(card, size, MADV_HUGEPAGE);
  // volatile: one load per 16-bit unit, as the program makes them.
  const volatile std::uint16_t* rom = static_cast<const volatile std::uint16_t*>(mapped);
  static std::uint16_t units[kChunk / 2];
  for (std::size_t chunk = 0; chunk < size / kChunk; ++chunk) {
    for (std::size_t i = 0; i < kChunk / 2; ++i) units[i] = rom[chunk * (kChunk / 2) + i];
    std::memcpy(static_cast<std::uint8_t*>(card) + chunk * kChunk, units, kChunk);
  }
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(argv[2]);
    return 1;
  }
  for (std::size_t at = 0; at < size; at += 1 << 20) {
    if (::write(out, static_cast<std::uint8_t*>(card) + at, 1 << 20) != 1 << 20) {
      std::perror(argv[2]);
      return 1;
    }
  }
  return ::close(out) == 0 ? 0 : 1;
}
