// Access widths and the byte lanes of little-endian registers, shared by the console's devices.
#pragma once

#include <cstdint>

namespace sim {

enum class Width : std::uint8_t { Byte = 1, Half = 2, Word = 4 };

constexpr unsigned bytes(Width w) { return static_cast<unsigned>(w); }
constexpr std::uint32_t mask(Width w) { return w == Width::Word ? 0xFFFFFFFFu : (1u << (8 * bytes(w))) - 1; }

template <typename T>
constexpr std::uint8_t byteOf(T value, unsigned lane) {
  return static_cast<std::uint8_t>(value >> (8 * lane));
}

template <typename T>
constexpr void setByte(T& value, unsigned lane, std::uint8_t byte) {
  const unsigned shift = 8 * lane;
  value = static_cast<T>((value & ~(static_cast<T>(0xFF) << shift)) | (static_cast<T>(byte) << shift));
}

// A register of type T at `base` inside an I/O block: reads or writes one of its bytes when
// `address` falls inside it.
template <typename T>
bool readLane(const T& reg, std::uint32_t base, std::uint32_t address, std::uint8_t& out) {
  if (address < base || address >= base + sizeof(T)) return false;
  out = byteOf(reg, address - base);
  return true;
}

template <typename T>
bool writeLane(T& reg, std::uint32_t base, std::uint32_t address, std::uint8_t byte) {
  if (address < base || address >= base + sizeof(T)) return false;
  setByte(reg, address - base, byte);
  return true;
}

}  // namespace sim
