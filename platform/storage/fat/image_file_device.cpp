/*
 * Presents a host image file as a block device: the constructor opens it and fixes its size in
 * whole sectors, each read or write is checked against that size and counted, and transfer then
 * moves the bytes with pread or pwrite, retrying interrupted and short transfers.
 */
#include "image_file_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fat {

namespace {

// pread/pwrite may move fewer bytes than asked; loop until all are through.
template <typename Io, typename Byte>
bool transfer(Io io, int fd, Byte* buffer, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t moved = io(fd, buffer, length, offset);
    if (moved < 0 && errno == EINTR) continue;
    // A zero-byte result, such as end of file on a read, counts as failure, so a request can never
    // stall.
    if (moved <= 0) return false;
    buffer += moved;
    length -= static_cast<std::size_t>(moved);
    offset += moved;
  }
  return true;
}

}  // namespace

ImageFileDevice::ImageFileDevice(const std::string& path, bool readOnly) : readOnly_(readOnly) {
  fd_ = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || info.st_size / kSectorSize > 0xFFFFFFFF) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // Division drops a trailing partial sector, which is never read or written.
  sectors_ = static_cast<std::uint32_t>(info.st_size / kSectorSize);
}

ImageFileDevice::~ImageFileDevice() {
  if (fd_ >= 0) ::close(fd_);
}

bool ImageFileDevice::inRange(std::uint32_t first, std::uint32_t count) const {
  // Testing first <= sectors_ first keeps the subtraction from wrapping: with 100 sectors, first
  // 98 and count 3 fail, since 3 > 2.
  return fd_ >= 0 && first <= sectors_ && count <= sectors_ - first;
}

bool ImageFileDevice::readSectors(std::uint32_t first, std::uint32_t count, void* out) {
  if (!inRange(first, count)) return false;
  // Counters grow before the transfer, so failed transfers are counted too.
  ++counters_.readCalls;
  counters_.sectorsRead += count;
  return transfer(::pread, fd_, static_cast<char*>(out), std::size_t{count} * kSectorSize,
                  static_cast<off_t>(first) * kSectorSize);
}

bool ImageFileDevice::writeSectors(std::uint32_t first, std::uint32_t count, const void* in) {
  if (readOnly_ || !inRange(first, count)) return false;
  ++counters_.writeCalls;
  counters_.sectorsWritten += count;
  return transfer(::pwrite, fd_, static_cast<const char*>(in), std::size_t{count} * kSectorSize,
                  static_cast<off_t>(first) * kSectorSize);
}

}  // namespace fat
