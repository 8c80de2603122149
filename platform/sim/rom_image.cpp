#include "rom_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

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

RomImage::RomImage(std::shared_ptr<const std::uint8_t[]> bytes, std::size_t size)
    : owner_(std::move(bytes)), bytes_(owner_.get()), size_(size) {}

RomImage::RomImage(std::vector<std::uint8_t> image) {
  requireRomSize(image.size());
  auto held = std::make_shared<const std::vector<std::uint8_t>>(std::move(image));
  bytes_ = held->data();
  size_ = held->size();
  owner_ = std::shared_ptr<const std::uint8_t[]>(held, bytes_);
}

RomImage RomImage::fromFile(const std::filesystem::path& path, std::size_t bytes) {
  requireRomSize(bytes);
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) throw std::system_error(errno, std::generic_category());
  // Left uninitialised: read() fills every byte, or the image is not made.
  std::shared_ptr<std::uint8_t[]> buffer = std::make_shared_for_overwrite<std::uint8_t[]>(bytes);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::read(file.get(), buffer.get() + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category());
    if (n == 0) throw std::system_error(std::make_error_code(std::errc::io_error));  // the file shrank
    done += static_cast<std::size_t>(n);
  }
  return RomImage(std::move(buffer), bytes);
}

}  // namespace sim
