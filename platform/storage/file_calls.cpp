/*
 * Maps C-library file calls onto mounted FAT volumes. Each path call first resolves the path to a
 * device through the small device table: a "name:" prefix, or else the current device. It then
 * works on that device's FileSystem. open hands out the index of a free OpenFile slot as the
 * handle, and the other calls look the slot up again by that index. anyWriting blocks a second
 * writer, remove and rename. Each fat::Error becomes a negated errno through errnoOf.
 */
#include "file_calls.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace storage {

// Several FAT errors share one errno: both kinds of full read as ENOSPC, and device and format
// damage read as EIO.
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
  // Reached only for a value outside the listed enumerators.
  return EIO;
}

namespace {
int failWith(fat::Error error) { return -errnoOf(error); }
}  // namespace

bool FileCalls::addDevice(std::string_view name, fat::FileSystem& volume) {
  // The name must leave room for its terminating NUL in the 8-byte field, so it can have at most 7
  // characters.
  if (deviceCount_ == kMaxDevices || name.empty() || name.size() >= sizeof Device::name) return false;
  for (int d = 0; d < deviceCount_; ++d) {
    // Duplicate names are refused, since resolve would only ever reach the first of them.
    if (name == devices_[d].name) return false;
  }
  // Device 0 stays the current device until changeDirectory picks another; removeDevices resets it
  // to 0.
  Device& device = devices_[deviceCount_++];
  std::memcpy(device.name, name.data(), name.size());
  device.name[name.size()] = '\0';
  device.volume = &volume;
  return true;
}

void FileCalls::removeDevices() {
  for (Device& d : devices_) d = Device{};
  deviceCount_ = 0;
  currentDevice_ = 0;
}

fat::FileSystem* FileCalls::resolve(const char* path, std::string_view& inside) {
  // With no devices, currentDevice_ would name an empty slot, so every path fails.
  if (deviceCount_ == 0) return nullptr;
  const std::string_view whole(path);
  const std::size_t colon = whole.find(':');
  // With no colon, the whole path is on the current device, e.g. "x" or "/x".
  if (colon == std::string_view::npos) {
    inside = whole;
    return devices_[currentDevice_].volume;
  }
  // The path splits at its first colon: "sd:/x" gives the device "sd" and the path "/x".
  inside = whole.substr(colon + 1);
  for (int d = 0; d < deviceCount_; ++d) {
    if (whole.substr(0, colon) == devices_[d].name) return devices_[d].volume;
  }
  return nullptr;
}

FileCalls::OpenFile* FileCalls::openFile(int handle) {
  // A handle is valid only while its slot's file is open; a closed slot counts as no handle.
  if (handle < 0 || handle >= kMaxFiles || !files_[handle].file.isOpen()) return nullptr;
  return &files_[handle];
}

const FileCalls::OpenFile* FileCalls::openFile(int handle) const {
  if (handle < 0 || handle >= kMaxFiles || !files_[handle].file.isOpen()) return nullptr;
  return &files_[handle];
}

bool FileCalls::anyWriting() const {
  for (const OpenFile& f : files_) {
    if (f.file.isOpen() && f.writing) return true;
  }
  return false;
}

bool FileCalls::writing(int handle) const {
  const OpenFile* f = openFile(handle);
  return f != nullptr && f->writing;
}

std::uint32_t FileCalls::size(int handle) const {
  const OpenFile* f = openFile(handle);
  return f != nullptr ? f->file.size() : 0;
}

int FileCalls::changeDirectory(const char* path) {
  if (path == nullptr) return -EFAULT;
  std::string_view inside;
  fat::FileSystem* volume = resolve(path, inside);
  if (volume == nullptr) return -ENODEV;
  // A bare device such as "sd:" means that device's root.
  if (inside.empty()) inside = "/";
  if (fat::Error e = volume->changeDirectory(inside); e != fat::Error::None) return failWith(e);
  // The current device changes only after the volume has accepted the directory, so a failed call
  // leaves both as they were.
  for (int d = 0; d < deviceCount_; ++d) {
    if (devices_[d].volume == volume) currentDevice_ = d;
  }
  return 0;
}

int FileCalls::open(const char* path, int flags) {
  if (path == nullptr) return -EFAULT;
  std::string_view inside;
  fat::FileSystem* volume = resolve(path, inside);
  if (volume == nullptr) return -ENODEV;

  const int access = flags & O_ACCMODE;
  // Only "wb" (write-only, truncate, no append) and "rb" (read-only, no truncate or append) pass.
  // E.g. O_WRONLY | O_CREAT without O_TRUNC is EINVAL.
  const bool writes = access == O_WRONLY && (flags & O_TRUNC) != 0 && (flags & O_APPEND) == 0;
  const bool reads = access == O_RDONLY && (flags & (O_TRUNC | O_APPEND)) == 0;
  if (!reads && !writes) return -EINVAL;
  if (writes && anyWriting()) return -EBUSY;
  // Only plain O_CREAT skips the lookup. With O_EXCL, an existing file gives EEXIST; without
  // O_CREAT, a missing file gives the stat error (ENOENT for NotFound).
  if (writes && (flags & (O_CREAT | O_EXCL)) != O_CREAT) {
    fat::FileInfo info;
    const fat::Error found = volume->stat(inside, info);
    if (found == fat::Error::None && (flags & O_EXCL) != 0) return -EEXIST;
    if (found != fat::Error::None && (found != fat::Error::NotFound || (flags & O_CREAT) == 0)) {
      return failWith(found);
    }
  }

  for (int handle = 0; handle < kMaxFiles; ++handle) {
    OpenFile& f = files_[handle];
    if (f.file.isOpen()) continue;
    const fat::OpenMode mode = writes ? fat::OpenMode::Write : fat::OpenMode::Read;
    // A failed open leaves the slot closed, so it stays free; the handle returned is the slot's
    // index.
    if (fat::Error e = volume->open(f.file, inside, mode); e != fat::Error::None) return failWith(e);
    f.writing = writes;
    return handle;
  }
  return -EMFILE;
}

int FileCalls::close(int handle) {
  OpenFile* f = openFile(handle);
  if (f == nullptr) return -EBADF;
  const fat::Error e = f->file.close();
  return e == fat::Error::None ? 0 : failWith(e);
}

long FileCalls::read(int handle, void* buffer, std::size_t length) {
  OpenFile* f = openFile(handle);
  // A handle opened for writing cannot be read, and the write calls below refuse a reading handle.
  if (f == nullptr || f->writing) return -EBADF;
  std::size_t got = 0;
  if (fat::Error e = f->file.read(buffer, length, got); e != fat::Error::None) return failWith(e);
  return static_cast<long>(got);
}

long FileCalls::write(int handle, const void* data, std::size_t length) {
  OpenFile* f = openFile(handle);
  if (f == nullptr || !f->writing) return -EBADF;
  std::size_t written = 0;
  const fat::Error e = f->file.write(data, length, written);
  // Bytes that reached the file are reported even when the write then failed; the error is
  // returned only when nothing moved.
  if (e != fat::Error::None && written == 0) return failWith(e);
  return static_cast<long>(written);
}

std::size_t FileCalls::writeItems(int handle, const void* data, std::size_t size, std::size_t count, int& error) {
  error = 0;
  if (size == 0 || count == 0) return 0;
  // Guards size * count against overflowing size_t before the single write.
  if (count > SIZE_MAX / size) {
    error = EOVERFLOW;
    return 0;
  }
  OpenFile* f = openFile(handle);
  if (f == nullptr || !f->writing) {
    error = EBADF;
    return 0;
  }
  std::size_t written = 0;
  const fat::Error e = f->file.write(data, size * count, written);
  if (e != fat::Error::None) error = errnoOf(e);
  // Only whole items count: with size 4, a write that moved 10 bytes reports 2 items.
  return written / size;
}

long FileCalls::seek(int handle, long offset, int whence) {
  const OpenFile* f = openFile(handle);
  if (f == nullptr) return -EBADF;
  const long position = f->file.position();
  long base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position; break;
    case SEEK_END: base = static_cast<long>(f->file.size()); break;
    default: return -EINVAL;
  }
  // A seek that would move the position is refused. SEEK_CUR with 0, or SEEK_END with 0 at the end
  // of the file, succeeds and returns the position.
  if (base + offset != position) return -EINVAL;
  return position;
}

int FileCalls::remove(const char* path) {
  if (path == nullptr) return -EFAULT;
  std::string_view inside;
  fat::FileSystem* volume = resolve(path, inside);
  if (volume == nullptr) return -ENODEV;
  // Refused while any file is open for writing, since that file's directory entry is written only
  // when it closes.
  if (anyWriting()) return -EBUSY;
  const fat::Error e = volume->remove(inside);
  return e == fat::Error::None ? 0 : failWith(e);
}

// FAT has no links, so rename is a call of its own; it replaces a file already called `to`.
int FileCalls::rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return -EFAULT;
  std::string_view source;
  std::string_view target;
  fat::FileSystem* volume = resolve(from, source);
  fat::FileSystem* targetVolume = resolve(to, target);
  if (volume == nullptr || targetVolume == nullptr) return -ENODEV;
  // Both paths must resolve to the same volume; a rename never moves data between devices.
  if (volume != targetVolume) return -EXDEV;
  if (anyWriting()) return -EBUSY;
  const fat::Error e = volume->rename(source, target);
  return e == fat::Error::None ? 0 : failWith(e);
}

void FileCalls::abandon() {
  for (OpenFile& f : files_) {
    // Called on every slot, whether open or not; the writing flags are cleared as well, so no slot
    // stays marked as a writer.
    f.file.abandon();
    f.writing = false;
  }
}

}  // namespace storage
