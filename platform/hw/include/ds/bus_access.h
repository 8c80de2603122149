// The handheld's side of the program's hardware accesses (ds/mmio.h): each one is a single
// volatile load or store at the fixed address, compiled in where the program makes it.
#pragma once

#include <cstdint>

namespace ds::mmio {

inline std::uint8_t read8(std::uintptr_t a) { return *reinterpret_cast<volatile std::uint8_t*>(a); }
inline std::uint16_t read16(std::uintptr_t a) { return *reinterpret_cast<volatile std::uint16_t*>(a); }
inline std::uint32_t read32(std::uintptr_t a) { return *reinterpret_cast<volatile std::uint32_t*>(a); }
inline void write8(std::uintptr_t a, std::uint8_t v) { *reinterpret_cast<volatile std::uint8_t*>(a) = v; }
inline void write16(std::uintptr_t a, std::uint16_t v) { *reinterpret_cast<volatile std::uint16_t*>(a) = v; }
inline void write32(std::uintptr_t a, std::uint32_t v) { *reinterpret_cast<volatile std::uint32_t*>(a) = v; }

}  // namespace ds::mmio
