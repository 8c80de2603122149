// An open file: read from the start, or written from the start after being created or
// truncated. Writes go straight to the card in whole sectors where they can; a partial sector
// waits in the volume's buffer. The directory entry learns the size and first cluster on close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "directory.h"
#include "error.h"

namespace fat {

class FileSystem;

enum class OpenMode : std::uint8_t {
  Read,
  Write,  // created when missing, truncated when present
};

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Closes the file when still open; call close() to learn whether that worked.
  ~File();

  bool isOpen() const { return fs_ != nullptr; }
  std::uint32_t size() const { return size_; }
  std::uint32_t position() const { return position_; }

  // Appends `size` bytes. `written` tells how many made it, also on failure: with DiskFull
  // the file keeps what fitted, and removing it frees all of its clusters.
  Error write(const void* data, std::size_t size, std::size_t& written);
  // Reads up to `size` bytes from the current position; `got` is 0 at the end of the file.
  Error read(void* out, std::size_t size, std::size_t& got);
  // Writes the directory entry (size, first cluster, time) and everything still buffered.
  Error close();
  // Forgets the file without writing anything more: the card keeps what reached it, as when
  // the power goes mid-write.
  void abandon() { fs_ = nullptr; }

 private:
  friend class FileSystem;

  FileSystem* fs_ = nullptr;
  OpenMode mode_ = OpenMode::Read;
  EntryPlace entry_;
  std::uint32_t firstCluster_ = 0;
  std::uint32_t cluster_ = 0;    // the cluster holding the byte before position_
  std::uint32_t size_ = 0;
  std::uint32_t position_ = 0;
};

}  // namespace fat
