/*
 * Holds a ROM image's bytes behind a shared owner, so copies share one buffer. The bytes come from
 * a moved-in vector or from a read-only mapping of a file. Both paths check the size first.
 * openBusPeriod builds, once, the bytes that open-bus reads return, taking them from an empty
 * image.
 */
#include "rom_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace sim {

namespace {

void requireRomSize(std::size_t bytes) {
  if (bytes > RomImage::kMaxBytes || bytes % 2 != 0) {
    throw std::invalid_argument("RomImage: an even number of bytes, at most 32 MiB");
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

const std::uint8_t* RomImage::openBusPeriod() {
  // Every read of an empty image falls to open bus, so each halfword is offset / 2, stored low
  // byte first: offset 6 gives bytes 3 and 0.
  static const std::vector<std::uint8_t> period = [] {
    std::vector<std::uint8_t> bytes(kOpenBusPeriod);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 2) {
      const std::uint16_t half = RomImage().read(static_cast<std::uint32_t>(offset));
      bytes[offset] = static_cast<std::uint8_t>(half);
      bytes[offset + 1] = static_cast<std::uint8_t>(half >> 8);
    }
    return bytes;
  }();
  return period.data();
}

RomImage::RomImage(std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size)
    : owner_(std::move(bytes)), bytes_(owner_.get()), size_(size) {}

RomImage::RomImage(std::vector<std::uint8_t> image) {
  requireRomSize(image.size());
  auto held = std::make_shared<const std::vector<std::uint8_t>>(std::move(image));
  bytes_ = held->data();
  size_ = held->size();
  // The aliasing constructor points at the data while keeping the vector alive.
  owner_ = std::shared_ptr<const std::uint8_t[]>(held, bytes_);
}

RomImage RomImage::fromFile(const std::filesystem::path& path, std::size_t bytes) {
  requireRomSize(bytes);
  // Closed on every exit, throws included; a mapping outlives the descriptor.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw std::system_error(errno, std::generic_category());
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw std::system_error(errno, std::generic_category());
  // Only the first `bytes` bytes must exist; a larger file is accepted.
  if (!S_ISREG(status.st_mode) || static_cast<std::uintmax_t>(status.st_size) < bytes) {
    throw std::system_error(std::make_error_code(std::errc::io_error));  // not a file, or it shrank
  }
  // mmap rejects a zero length, so an empty request gives an image with no ROM.
  if (bytes == 0) return RomImage();
  // Mapped, not read: a 32 MiB image costs page-table entries for the file's cached pages, not a
  // copy of them. Like a cartridge, the file must not shrink while the console runs.
  void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (mapped == MAP_FAILED) throw std::system_error(errno, std::generic_category());
  std::shared_ptr<const std::uint8_t[]> image(static_cast<const std::uint8_t*>(mapped),
                                               [bytes](const std::uint8_t* at) { ::munmap(const_cast<std::uint8_t*>(at), bytes); });
  return RomImage(std::move(image), bytes);
}

}  // namespace sim
