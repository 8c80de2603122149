// The program's stdio calls on the console's card. Every program linked with the console is
// linked with --wrap=fopen, --wrap=rename and --wrap=remove: while a console's storage serves
// the program, those calls land here and go to its file calls; otherwise they are the host's.
// An open card file is a C library stream over the file calls (fopencookie), so fread and
// fclose need no wrapping. fwrite is wrapped as on the handheld: on a card stream it goes past the
// C library's buffer to the file calls' writeItems with the program's whole buffer, so that the
// card sees the calls the handheld's card sees.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage.h"

namespace sim {

// The cookie functions of a card stream.
struct StreamCalls {
  static ssize_t read(void* cookie, char* buffer, std::size_t length) {
    auto* s = static_cast<Storage::Stream*>(cookie);
    if (s->dropped) return 0;
    return result(s->owner->calls().read(s->handle, buffer, length));
  }

  static ssize_t write(void* cookie, const char* data, std::size_t length) {
    auto* s = static_cast<Storage::Stream*>(cookie);
    if (s->dropped) return static_cast<ssize_t>(length);
    return result(s->owner->calls().write(s->handle, data, length));
  }

  static int seek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<Storage::Stream*>(cookie);
    if (s->dropped) return -1;
    const long at = result(s->owner->calls().seek(s->handle, static_cast<long>(*offset), whence));
    if (at < 0) return -1;
    *offset = at;
    return 0;
  }

  static int close(void* cookie) {
    auto* s = static_cast<Storage::Stream*>(cookie);
    if (s->dropped) return 0;
    const long status = s->owner->calls().close(s->handle);
    *s = Storage::Stream{};
    return static_cast<int>(result(status));
  }

  // The open card stream that is `file`, if any: its file-call handle, else -1.
  static int handleOf(Storage& storage, std::FILE* file) {
    for (const Storage::Stream& s : storage.streams_) {
      if (s.file == file && file != nullptr && !s.dropped) return s.handle;
    }
    return -1;
  }

  static long result(long value) {
    if (value >= 0) return value;
    errno = static_cast<int>(-value);
    return -1;
  }
};

namespace {

// The C library's open flags for an fopen mode, as the handheld's C library makes them.
bool flagsOf(const char* mode, int& flags) {
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return false;
  }
  for (const char* m = mode + 1; *m != '\0'; ++m) {
    if (*m == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
    else if (*m == 'x') flags |= O_EXCL;
  }
  return true;
}

}  // namespace

std::FILE* Storage::openStream(const char* path, const char* mode) {
  int flags = 0;
  if (mode == nullptr || !flagsOf(mode, flags)) {
    errno = EINVAL;
    return nullptr;
  }
  const int handle = calls_.open(path, flags);
  if (handle < 0) {
    errno = -handle;
    return nullptr;
  }
  Stream& s = streams_[handle];
  s = Stream{this, nullptr, handle, false};
  const cookie_io_functions_t functions{StreamCalls::read, StreamCalls::write, StreamCalls::seek, StreamCalls::close};
  s.file = fopencookie(&s, calls_.writing(handle) ? "w" : "r", functions);
  if (s.file == nullptr) {
    const int error = errno;
    calls_.close(handle);
    s = Stream{};
    errno = error;
  }
  return s.file;
}

// Defined here so that linking the console's storage links the wrapped calls too.
void Storage::dropStreams() {
  for (Stream& s : streams_) {
    if (s.file == nullptr) continue;
    // The C library's FILE is freed; whatever it still buffers goes nowhere.
    s.dropped = true;
    std::FILE* file = s.file;
    s.file = nullptr;
    std::fclose(file);
    s = Stream{};
  }
}

}  // namespace sim

extern "C" {

std::FILE* __real_fopen(const char* path, const char* mode);
std::size_t __real_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream);
int __real_rename(const char* from, const char* to);
int __real_remove(const char* path);

std::FILE* __wrap_fopen(const char* path, const char* mode) {
  sim::Storage* storage = sim::Storage::serving();
  return storage ? storage->openStream(path, mode) : __real_fopen(path, mode);
}

std::size_t __wrap_fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  sim::Storage* storage = sim::Storage::serving();
  const int handle = storage ? sim::StreamCalls::handleOf(*storage, stream) : -1;
  if (handle < 0) return __real_fwrite(data, size, count, stream);
  if (size == 0 || count == 0) return 0;
  // Whatever the stream still holds goes first, so the file keeps the program's order.
  if (std::fflush(stream) != 0) return 0;
  int error = 0;
  const std::size_t items = storage->calls().writeItems(handle, data, size, count, error);
  if (error != 0) {
    errno = error;
    stream->_flags |= _IO_ERR_SEEN;  // ferror() tells, as after the C library's own failed write
  }
  return items;
}

int __wrap_rename(const char* from, const char* to) {
  sim::Storage* storage = sim::Storage::serving();
  if (!storage) return __real_rename(from, to);
  return static_cast<int>(sim::StreamCalls::result(storage->calls().rename(from, to)));
}

int __wrap_remove(const char* path) {
  sim::Storage* storage = sim::Storage::serving();
  if (!storage) return __real_remove(path);
  return static_cast<int>(sim::StreamCalls::result(storage->calls().remove(path)));
}

}  // extern "C"
