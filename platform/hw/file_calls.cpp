// The C library's file system calls on the handheld.
//
// Every file the program opens lives on the FAT storage. Until a storage driver is mounted
// there is no device behind a path: opening, renaming and removing fail with ENODEV, and a file
// descriptor other than the three standard streams is not open (EBADF). The standard streams
// have no device either: there is no console text output besides the program's own screen
// streams, so output to them is dropped and input ends at once.
#include <reent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace {

bool isStandardStream(int fd) { return fd >= 0 && fd <= 2; }

int fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

int _open(const char*, int, ...) { return fail(ENODEV); }

int _close(int fd) { return isStandardStream(fd) ? 0 : fail(EBADF); }

int _read(int fd, void*, std::size_t) { return isStandardStream(fd) ? 0 : fail(EBADF); }

int _write(int fd, const void*, std::size_t length) {
  return isStandardStream(fd) ? static_cast<int>(length) : fail(EBADF);
}

off_t _lseek(int fd, off_t, int) { return fail(isStandardStream(fd) ? ESPIPE : EBADF); }

int _fstat(int fd, struct stat* st) {
  if (!isStandardStream(fd)) return fail(EBADF);
  *st = {};
  st->st_mode = S_IFCHR;
  return 0;
}

int _isatty(int fd) {
  if (isStandardStream(fd)) return 1;
  errno = EBADF;
  return 0;
}

int _unlink(const char*) { return fail(ENODEV); }

// The C library would rename by linking and unlinking; FAT has no links, so rename is a call
// of its own.
int _rename_r(struct _reent* reent, const char*, const char*) {
  reent->_errno = ENODEV;
  return -1;
}
}
