// CRC-32 as zip and PNG compute it (reflected polynomial 0xEDB88320), shown with each file so
// that an owner can compare it with what a PC computes for the same file.
#pragma once

#include <cstddef>
#include <cstdint>

class Crc32 {
 public:
  void add(const std::uint8_t* bytes, std::size_t size);
  std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFF;
};
