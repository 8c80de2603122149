// The program's hardware accesses that take the full way, delivered to the current console's
// bus one by one (ds/bus_access.h answers plain-memory reads before they get here).
#include "console.h"
#include "ds/mmio.h"

namespace ds::mmio {

using sim::Console;
using sim::Width;

std::uint32_t busRead(std::uintptr_t a, unsigned bytes) {
  return Console::current().read(a, bytes == 1 ? Width::Byte : bytes == 2 ? Width::Half : Width::Word);
}
void write8(Address a, std::uint8_t v) { Console::current().write(a, Width::Byte, v); }
void write16(Address a, std::uint16_t v) { Console::current().write(a, Width::Half, v); }
void write32(Address a, std::uint32_t v) { Console::current().write(a, Width::Word, v); }

}  // namespace ds::mmio
