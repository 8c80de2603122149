// The C library's file system calls on the handheld, over the card's FAT volume.
//
// Paths are the card's ("fat:/x", "/x", or "x" from the current directory); another device's
// name finds no device. A file is read from its start or written from its start: "rb" and
// "wb" are what the C library asks for, and anything else (appending, reading and writing,
// writing into an existing file) is refused rather than half done. One file at a time may be
// open for writing, and nothing is renamed or removed meanwhile, since the volume writes a
// file's directory entry only when the file is closed.
//
// The standard streams have no device: there is no console text output besides the program's
// own screen streams, so output to them is dropped and input ends at once.
#include <fcntl.h>
#include <reent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <string_view>

#include "card.h"

namespace {

constexpr int kFirstFile = 3;  // after the standard streams
constexpr int kMaxFiles = 4;
// The C library's buffer for each file: whole sectors, so that small writes reach the card
// as whole sectors too.
constexpr int kBufferBytes = 8 * fat::kSectorSize;

struct OpenFile {
  fat::File file;
  bool writing = false;
};
OpenFile files[kMaxFiles];

bool isStandardStream(int fd) { return fd >= 0 && fd < kFirstFile; }

OpenFile* openFile(int fd) {
  const int slot = fd - kFirstFile;
  if (slot < 0 || slot >= kMaxFiles || !files[slot].file.isOpen()) return nullptr;
  return &files[slot];
}

bool anyWriting() {
  for (const OpenFile& f : files) {
    if (f.file.isOpen() && f.writing) return true;
  }
  return false;
}

int fail(int error) {
  errno = error;
  return -1;
}

int errnoOf(fat::Error error) {
  using fat::Error;
  switch (error) {
    case Error::None: return 0;
    case Error::NotFound: return ENOENT;
    case Error::DiskFull:
    case Error::DirectoryFull: return ENOSPC;
    case Error::Io:
    case Error::Corrupt: return EIO;
    case Error::IsADirectory: return EISDIR;
    case Error::NotADirectory: return ENOTDIR;
    case Error::InvalidName: return EINVAL;
    case Error::ReadOnly: return EACCES;
    case Error::FileTooLarge: return EFBIG;
    case Error::BadMode:
    case Error::NotOpen: return EBADF;
    case Error::NotMounted:
    case Error::NoFileSystem: return ENODEV;
  }
  return EIO;
}

int failWith(fat::Error error) { return fail(errnoOf(error)); }

// The path inside the card, without its "fat:"; false when it names another device.
bool onCard(const char* path, std::string_view& inside) {
  const std::string_view whole(path);
  const std::size_t colon = whole.find(':');
  if (colon == std::string_view::npos) {
    inside = whole;
    return true;
  }
  inside = whole.substr(colon + 1);
  return whole.substr(0, colon) == "fat";
}

}  // namespace

extern "C" {

int _open(const char* path, int flags, ...) {
  fat::FileSystem* card = ds::hw::mountedCard();
  std::string_view inside;
  if (path == nullptr) return fail(EFAULT);
  if (card == nullptr || !onCard(path, inside)) return fail(ENODEV);

  const int access = flags & O_ACCMODE;
  const bool writes = access == O_WRONLY && (flags & O_TRUNC) != 0 && (flags & O_APPEND) == 0;
  const bool reads = access == O_RDONLY && (flags & (O_TRUNC | O_APPEND)) == 0;
  if (!reads && !writes) return fail(EINVAL);
  if (writes && anyWriting()) return fail(EBUSY);
  if (writes && (flags & (O_CREAT | O_EXCL)) != O_CREAT) {
    fat::FileInfo info;
    const fat::Error found = card->stat(inside, info);
    if (found == fat::Error::None && (flags & O_EXCL) != 0) return fail(EEXIST);
    if (found != fat::Error::None && (found != fat::Error::NotFound || (flags & O_CREAT) == 0)) {
      return failWith(found);
    }
  }

  for (int slot = 0; slot < kMaxFiles; ++slot) {
    OpenFile& f = files[slot];
    if (f.file.isOpen()) continue;
    if (fat::Error e = card->open(f.file, inside, writes ? fat::OpenMode::Write : fat::OpenMode::Read);
        e != fat::Error::None) {
      return failWith(e);
    }
    f.writing = writes;
    return kFirstFile + slot;
  }
  return fail(EMFILE);
}

int _close(int fd) {
  if (isStandardStream(fd)) return 0;
  OpenFile* f = openFile(fd);
  if (f == nullptr) return fail(EBADF);
  const fat::Error e = f->file.close();
  return e == fat::Error::None ? 0 : failWith(e);
}

int _read(int fd, void* buffer, std::size_t length) {
  if (isStandardStream(fd)) return 0;
  OpenFile* f = openFile(fd);
  if (f == nullptr || f->writing) return fail(EBADF);
  std::size_t got = 0;
  if (fat::Error e = f->file.read(buffer, length, got); e != fat::Error::None) return failWith(e);
  return static_cast<int>(got);
}

int _write(int fd, const void* data, std::size_t length) {
  if (isStandardStream(fd)) return static_cast<int>(length);
  OpenFile* f = openFile(fd);
  if (f == nullptr || !f->writing) return fail(EBADF);
  std::size_t written = 0;
  const fat::Error e = f->file.write(data, length, written);
  // What made it counts; the C library comes back for the rest and then learns the error.
  if (e != fat::Error::None && written == 0) return failWith(e);
  return static_cast<int>(written);
}

// Files are read and written in order, so the C library only ever asks where a file stands
// or seeks to where it already is.
off_t _lseek(int fd, off_t offset, int whence) {
  if (isStandardStream(fd)) return fail(ESPIPE);
  OpenFile* f = openFile(fd);
  if (f == nullptr) return fail(EBADF);
  const off_t position = f->file.position();
  off_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position; break;
    case SEEK_END: base = f->file.size(); break;
    default: return fail(EINVAL);
  }
  if (base + offset != position) return fail(EINVAL);
  return position;
}

int _fstat(int fd, struct stat* st) {
  if (isStandardStream(fd)) {
    *st = {};
    st->st_mode = S_IFCHR;
    return 0;
  }
  OpenFile* f = openFile(fd);
  if (f == nullptr) return fail(EBADF);
  *st = {};
  st->st_mode = S_IFREG | (f->writing ? S_IWUSR : S_IRUSR);
  st->st_size = f->file.size();
  st->st_blksize = kBufferBytes;
  return 0;
}

int _isatty(int fd) {
  if (isStandardStream(fd)) return 1;
  errno = openFile(fd) != nullptr ? ENOTTY : EBADF;
  return 0;
}

int _unlink(const char* path) {
  fat::FileSystem* card = ds::hw::mountedCard();
  std::string_view inside;
  if (path == nullptr) return fail(EFAULT);
  if (card == nullptr || !onCard(path, inside)) return fail(ENODEV);
  if (anyWriting()) return fail(EBUSY);
  const fat::Error e = card->remove(inside);
  return e == fat::Error::None ? 0 : failWith(e);
}

// The C library would rename by linking and unlinking; FAT has no links, so rename is a call
// of its own, and it replaces a file already called `to`.
int _rename_r(struct _reent* reent, const char* from, const char* to) {
  fat::FileSystem* card = ds::hw::mountedCard();
  std::string_view source;
  std::string_view target;
  int error = 0;
  if (from == nullptr || to == nullptr) {
    error = EFAULT;
  } else if (card == nullptr || !onCard(from, source) || !onCard(to, target)) {
    error = ENODEV;
  } else if (anyWriting()) {
    error = EBUSY;
  } else {
    error = errnoOf(card->rename(source, target));
  }
  if (error == 0) return 0;
  reent->_errno = error;
  return -1;
}
}
