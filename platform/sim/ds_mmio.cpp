// The program's hardware accesses, delivered to the current console's bus one by one.
#include "console.h"
#include "ds/mmio.h"

namespace ds::mmio {

using sim::Console;
using sim::Width;

std::uint8_t read8(Address a) { return static_cast<std::uint8_t>(Console::current().read(a, Width::Byte)); }
std::uint16_t read16(Address a) { return static_cast<std::uint16_t>(Console::current().read(a, Width::Half)); }
std::uint32_t read32(Address a) { return Console::current().read(a, Width::Word); }
void write8(Address a, std::uint8_t v) { Console::current().write(a, Width::Byte, v); }
void write16(Address a, std::uint16_t v) { Console::current().write(a, Width::Half, v); }
void write32(Address a, std::uint32_t v) { Console::current().write(a, Width::Word, v); }

}  // namespace ds::mmio
