// A whole input file, mapped read-only: a 32 MiB ROM window is judged without holding a copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "paths.h"

namespace inspect {

// Input that cannot be judged at all: the message names the file and what is wrong with it.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output --out must not write as things stand, with what the owner can do about it.
class OutputRefused : public InputError {
 public:
  OutputRefused(const std::string& message, std::string next) : InputError(message), next_(std::move(next)) {}
  const std::string& next() const { return next_; }

 private:
  std::string next_;
};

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
