// A whole input file, mapped read-only: a 32 MiB ROM window is judged without holding a copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

namespace inspect {

// Input that cannot be judged at all: the message names the file and what is wrong with it.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A path as messages name it: in single quotes.
std::string quotedPath(const std::filesystem::path& path);

class MappedFile {
 public:
  // Throws InputError for a missing file, a directory, anything but a regular file, or one that
  // cannot be read.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace inspect
