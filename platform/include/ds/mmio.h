// Memory-mapped access to the DS's ARM9 address space.
//
// Every hardware register, memory window and video memory cell the program touches is reached
// through six functions, ds::mmio::read8/16/32 and write8/16/32, one volatile access per call.
// Each half of the platform defines them in its own ds/bus_access.h, inline: on the handheld
// they are plain loads and stores at the fixed address; on the simulated console they go to its
// bus, which sees every access in program order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ds/bus_access.h"

namespace ds {

using Address = std::uintptr_t;

namespace detail {
template <typename T>
struct Access;
template <>
struct Access<std::uint8_t> {
  static std::uint8_t read(Address a) { return mmio::read8(a); }
  static void write(Address a, std::uint8_t v) { mmio::write8(a, v); }
};
template <>
struct Access<std::uint16_t> {
  static std::uint16_t read(Address a) { return mmio::read16(a); }
  static void write(Address a, std::uint16_t v) { mmio::write16(a, v); }
};
template <>
struct Access<std::uint32_t> {
  static std::uint32_t read(Address a) { return mmio::read32(a); }
  static void write(Address a, std::uint32_t v) { mmio::write32(a, v); }
};
}  // namespace detail

// One hardware location of width T. Reading converts, assigning stores, and `|=`/`&=` are a
// read followed by a write: exactly the accesses a volatile lvalue makes on the handheld.
template <typename T>
class Register {
 public:
  constexpr explicit Register(Address address) : address_(address) {}
  explicit Register(volatile T* location) : address_(reinterpret_cast<Address>(location)) {}

  T read() const { return detail::Access<T>::read(address_); }
  void write(T value) const { detail::Access<T>::write(address_, value); }

  operator T() const { return read(); }
  const Register& operator=(T value) const {
    write(value);
    return *this;
  }
  const Register& operator|=(T bits) const {
    write(static_cast<T>(read() | bits));
    return *this;
  }
  const Register& operator&=(T bits) const {
    write(static_cast<T>(read() & bits));
    return *this;
  }

  constexpr Address address() const { return address_; }

 private:
  Address address_;
};

// A contiguous window of hardware memory accessed in units of T (the GBA slot's windows).
template <typename T>
class Window {
 public:
  constexpr Window(Address base, std::size_t bytes) : base_(base), bytes_(bytes) {}

  Register<T> operator[](std::size_t index) const { return Register<T>(base_ + index * sizeof(T)); }

  constexpr Address base() const { return base_; }
  constexpr std::size_t bytes() const { return bytes_; }
  constexpr std::size_t size() const { return bytes_ / sizeof(T); }

 private:
  Address base_;
  std::size_t bytes_;
};

// Video and palette memory handed around as ordinary pointers (a tile map's first entry, say):
// stores through them still have to be hardware accesses.
inline Register<std::uint16_t> at(volatile std::uint16_t* location) { return Register<std::uint16_t>(location); }

}  // namespace ds
