// One output file being written under a temporary name in its final directory, and put in place
// by one rename once it is complete and on the disk: a crash, a full disk or a refusal never
// leaves a half file under the final name. Unless renamed, the temporary file is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace inspect {

class PartialFile {
 public:
  // Throws InputError when the directory takes no new file.
  explicit PartialFile(const std::filesystem::path& final);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  void write(const std::uint8_t* data, std::size_t length);
  // On the disk before it takes the final name, so that a crash never leaves an empty file there.
  void finish();
  // Takes the final name; without `replace`, never over an existing file, even one made since
  // the outputs were checked.
  void rename(bool replace);

 private:
  std::filesystem::path final_;
  std::filesystem::path temp_;
  std::intptr_t handle_ = -1;  // the system's file descriptor or handle
};

}  // namespace inspect
