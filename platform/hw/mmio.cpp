// The handheld: each access is one volatile load or store at the fixed address.
#include "ds/mmio.h"

namespace ds::mmio {

std::uint8_t read8(Address a) { return *reinterpret_cast<volatile std::uint8_t*>(a); }
std::uint16_t read16(Address a) { return *reinterpret_cast<volatile std::uint16_t*>(a); }
std::uint32_t read32(Address a) { return *reinterpret_cast<volatile std::uint32_t*>(a); }
void write8(Address a, std::uint8_t v) { *reinterpret_cast<volatile std::uint8_t*>(a) = v; }
void write16(Address a, std::uint16_t v) { *reinterpret_cast<volatile std::uint16_t*>(a) = v; }
void write32(Address a, std::uint32_t v) { *reinterpret_cast<volatile std::uint32_t*>(a) = v; }

}  // namespace ds::mmio
