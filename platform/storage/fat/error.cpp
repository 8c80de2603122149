/*
 * Turns each error code into a short sentence for people. The result points to a string literal,
 * so it stays valid for the whole run and needs no freeing.
 */
#include "error.h"

namespace fat {

const char* describe(Error error) {
  switch (error) {
    case Error::None: return "no error";
    case Error::Io: return "the card could not be read or written";
    case Error::NoFileSystem: return "no FAT file system found";
    case Error::Corrupt: return "the file system is damaged";
    case Error::NotMounted: return "no file system mounted";
    case Error::NotFound: return "no such file or directory";
    case Error::NotADirectory: return "not a directory";
    case Error::IsADirectory: return "is a directory";
    case Error::InvalidName: return "invalid file name";
    case Error::ReadOnly: return "the file is read-only";
    case Error::DiskFull: return "the card is full";
    case Error::DirectoryFull: return "the root directory is full";
    case Error::BadMode: return "the file is not open for that";
    case Error::FileTooLarge: return "the file would exceed 4 GiB";
    case Error::NotOpen: return "the file is not open";
  }
  // Reached only for a value outside the listed codes, such as one cast from an integer, since
  // every listed case returns.
  return "unknown error";
}

}  // namespace fat
