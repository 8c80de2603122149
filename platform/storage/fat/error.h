// What can go wrong in the file system, reported as values: the handheld build has no
// exceptions, and the C library glue turns these into errno values.
#pragma once

#include <cstdint>

namespace fat {

enum class Error : std::uint8_t {
  None,
  Io,              // the block device refused a read or write
  NoFileSystem,    // neither sector 0 nor the first partition holds a FAT volume we can use
  Corrupt,         // the volume contradicts itself (a chain leaves the volume, loops...)
  NotMounted,
  NotFound,
  NotADirectory,   // a path component, or the target of a directory operation, is a file
  IsADirectory,    // a file operation named a directory
  InvalidName,     // empty, ".", "..", a reserved character, or longer than 255 characters
  ReadOnly,        // the entry carries the read-only attribute
  DiskFull,        // no free cluster left
  DirectoryFull,   // a FAT12/16 root directory has no room for the entries
  BadMode,         // reading a file opened for writing, or the other way round
  FileTooLarge,    // a file cannot pass 4 GiB - 1 bytes
  NotOpen,
};

// A short English description, for messages on screen or stderr.
const char* describe(Error error);

}  // namespace fat
