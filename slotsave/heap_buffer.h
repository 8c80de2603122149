// A heap buffer handed back however the action that took it ends: the DS heap is small, and an
// action that stops part way must not keep what it took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class HeapBuffer {
 public:
  explicit HeapBuffer(std::size_t bytes) : data_(static_cast<std::uint8_t*>(std::malloc(bytes))) {}
  ~HeapBuffer() { std::free(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  std::uint8_t* get() const { return data_; }

 private:
  std::uint8_t* data_;
};
