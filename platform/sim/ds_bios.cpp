// The BIOS functions, done by the console: the vertical-blank wait moves console time on; the
// bit unpacker reads its source from the program's memory and stores through the bus.
#include "console.h"
#include "ds/bios.h"
#include "ds/mmio.h"

namespace ds {

void swiWaitForVBlank() { sim::Console::current().waitForVBlank(); }

void swiUnpackBits(const void* source, void* destination, const UnpackStruct* params) {
  const unsigned in = params->sourceWidth;
  const unsigned out = params->destWidth;
  const bool validIn = in == 1 || in == 2 || in == 4 || in == 8;
  const bool validOut = out == 1 || out == 2 || out == 4 || out == 8 || out == 16 || out == 32;
  if (!validIn || !validOut || out < in) return;

  const auto* bytes = static_cast<const std::uint8_t*>(source);
  const std::uint32_t offset = params->dataOffset & 0x7FFFFFFF;
  const bool offsetZeros = params->dataOffset & UNPACK_OFFSET_ZERO;
  const std::uint32_t unitMask = (1u << in) - 1;
  const std::uint64_t outMask = (std::uint64_t{1} << out) - 1;

  auto word = reinterpret_cast<Address>(destination);
  std::uint32_t pending = 0;
  unsigned filled = 0;
  for (unsigned i = 0; i < params->sourceSize; ++i) {
    for (unsigned bit = 0; bit < 8; bit += in) {
      std::uint32_t unit = (bytes[i] >> bit) & unitMask;
      if (unit != 0 || offsetZeros) unit += offset;
      pending |= static_cast<std::uint32_t>((unit & outMask) << filled);
      filled += out;
      if (filled == 32) {
        mmio::write32(word, pending);
        word += 4;
        pending = 0;
        filled = 0;
      }
    }
  }
}

}  // namespace ds
