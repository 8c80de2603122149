// The C library's file system calls on the handheld: newlib's system calls, handed to the
// card's file calls (storage/file_calls.h), which keep the rules shared with the simulator.
//
// The standard streams have no device: there is no console text output besides the program's
// own screen streams, so output to them is dropped and input ends at once.
//
// fwrite onto the card goes past the C library's stream buffer (the link wraps it): newlib-nano
// copies every byte into a 1 KiB buffer in a loop and hands the card 1 KiB at a time, so a
// 128 KiB buffer became 128 calls of 2 sectors, each paying the card's command and busy time.
// The wrapper gives the file calls the program's buffer whole, the same way the simulated
// console's card streams go.
#include <fcntl.h>
#include <reent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "card.h"

namespace {

constexpr int kFirstFile = 3;  // after the standard streams
// The write size the card prefers, as fstat reports it. newlib-nano's stdio does not ask: each
// stream gets a buffer of BUFSIZ (1 KiB) whatever this says, which is why fwrite is wrapped.
constexpr int kBufferBytes = 8 * fat::kSectorSize;

bool isStandardStream(int fd) { return fd >= 0 && fd < kFirstFile; }
int handleOf(int fd) { return fd - kFirstFile; }

// A call's result as the C library wants it: the value, or -1 with errno set.
long result(long value) {
  if (value >= 0) return value;
  errno = static_cast<int>(-value);
  return -1;
}

}  // namespace

extern "C" {

int _open(const char* path, int flags, ...) {
  const int handle = ds::hw::fileCalls().open(path, flags);
  return handle < 0 ? static_cast<int>(result(handle)) : kFirstFile + handle;
}

int _close(int fd) {
  if (isStandardStream(fd)) return 0;
  return static_cast<int>(result(ds::hw::fileCalls().close(handleOf(fd))));
}

int _read(int fd, void* buffer, std::size_t length) {
  if (isStandardStream(fd)) return 0;
  return static_cast<int>(result(ds::hw::fileCalls().read(handleOf(fd), buffer, length)));
}

int _write(int fd, const void* data, std::size_t length) {
  if (isStandardStream(fd)) return static_cast<int>(length);
  return static_cast<int>(result(ds::hw::fileCalls().write(handleOf(fd), data, length)));
}

off_t _lseek(int fd, off_t offset, int whence) {
  if (isStandardStream(fd)) return static_cast<off_t>(result(-ESPIPE));
  return static_cast<off_t>(result(ds::hw::fileCalls().seek(handleOf(fd), offset, whence)));
}

int _fstat(int fd, struct stat* st) {
  if (isStandardStream(fd)) {
    *st = {};
    st->st_mode = S_IFCHR;
    return 0;
  }
  const storage::FileCalls& calls = ds::hw::fileCalls();
  if (!calls.isOpen(handleOf(fd))) return static_cast<int>(result(-EBADF));
  *st = {};
  st->st_mode = S_IFREG | (calls.writing(handleOf(fd)) ? S_IWUSR : S_IRUSR);
  st->st_size = calls.size(handleOf(fd));
  st->st_blksize = kBufferBytes;
  return 0;
}

int _isatty(int fd) {
  if (isStandardStream(fd)) return 1;
  errno = ds::hw::fileCalls().isOpen(handleOf(fd)) ? ENOTTY : EBADF;
  return 0;
}

std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream);

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, FILE* stream) {
  const int fd = stream->_file;
  if (fd < kFirstFile) return __real_fwrite(data, size, count, stream);
  if (size == 0 || count == 0) return 0;
  // Whatever the stream still holds goes first, so the file keeps the program's order.
  if (std::fflush(stream) != 0) return 0;
  int error = 0;
  const std::size_t items = ds::hw::fileCalls().writeItems(handleOf(fd), data, size, count, error);
  if (error != 0) {
    errno = error;
    stream->_flags |= __SERR;  // ferror() tells, as after the C library's own failed write
  }
  return items;
}

int _unlink(const char* path) { return static_cast<int>(result(ds::hw::fileCalls().remove(path))); }

// The C library would rename by linking and unlinking; FAT has no links, so rename goes to the
// file calls whole.
int _rename_r(struct _reent* reent, const char* from, const char* to) {
  const int status = ds::hw::fileCalls().rename(from, to);
  if (status == 0) return 0;
  reent->_errno = -status;
  return -1;
}
}
