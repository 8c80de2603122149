// The rules of the C library's file calls on a FAT card, the same on the handheld and on the
// simulated console; only the glue that reaches them differs (newlib's system calls there, the
// wrapped stdio calls here).
//
// Paths are a device's ("fat:/x", "sd:/x"), or "/x" and "x" on the current device; a device
// that is not mounted finds nothing. A file is read from its start or written from its start:
// "rb" and "wb" are what the C library asks for, and anything else (appending, reading and
// writing, writing into an existing file) is refused rather than half done. One file at a time
// may be open for writing, and nothing is renamed or removed meanwhile, since the volume
// writes a file's directory entry only when the file is closed.
//
// Calls return 0 (or a count, or a handle) on success and a negative errno value on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fat/file_system.h"

namespace storage {

int errnoOf(fat::Error error);

class FileCalls {
 public:
  static constexpr int kMaxDevices = 2;
  static constexpr int kMaxFiles = 4;

  FileCalls() = default;
  FileCalls(const FileCalls&) = delete;
  FileCalls& operator=(const FileCalls&) = delete;
  // Files still open are abandoned (see abandon()).
  ~FileCalls() { abandon(); }

  // Offers a mounted volume under `name` ("fat", "sd"); the first one offered is the current
  // device. False when the table is full or the name is taken.
  bool addDevice(std::string_view name, fat::FileSystem& volume);
  // Forgets every device (their files must be closed or abandoned first).
  void removeDevices();
  bool hasDevices() const { return deviceCount_ > 0; }

  // Makes a directory the current one, and its device the current device.
  int changeDirectory(const char* path);

  // `flags` are the C library's open flags (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, ...).
  // Returns a handle from 0 to kMaxFiles - 1.
  int open(const char* path, int flags);
  int close(int handle);
  // Bytes moved; a write that moved some bytes before failing reports those bytes, and the
  // error on the next call.
  long read(int handle, void* buffer, std::size_t length);
  long write(int handle, const void* data, std::size_t length);
  // fwrite's way onto the card, on both halves: the items in one write, so that the file
  // system sees the program's whole buffer and can hand the card whole runs of clusters (a C
  // library's stream buffer would cut it into pieces of its own size first). The items written
  // whole; `error` is the errno value when that is fewer than `count`, else 0.
  std::size_t writeItems(int handle, const void* data, std::size_t size, std::size_t count, int& error);
  // Files are read and written in order, so the only seek is to where a file stands.
  long seek(int handle, long offset, int whence);

  bool isOpen(int handle) const { return openFile(handle) != nullptr; }
  bool writing(int handle) const;
  std::uint32_t size(int handle) const;

  int remove(const char* path);
  int rename(const char* from, const char* to);

  // Forgets every open file without writing anything more to the card: what reached the
  // card before stays as it is, as when a DS is switched off mid-write.
  void abandon();

 private:
  struct Device {
    char name[8] = {};
    fat::FileSystem* volume = nullptr;
  };
  struct OpenFile {
    fat::File file;
    bool writing = false;
  };

  // The device a path is on and the path inside it; nullptr when it names no mounted device.
  fat::FileSystem* resolve(const char* path, std::string_view& inside);
  OpenFile* openFile(int handle);
  const OpenFile* openFile(int handle) const;
  bool anyWriting() const;

  Device devices_[kMaxDevices];
  int deviceCount_ = 0;
  int currentDevice_ = 0;
  OpenFile files_[kMaxFiles];
};

}  // namespace storage
