// The two BIOS functions the program uses.
#pragma once

#include <cstdint>

namespace ds {

// Blocks until the start of the next vertical blank.
void swiWaitForVBlank();

// Parameters of the bit-unpack function.
struct UnpackStruct {
  std::uint16_t sourceSize;  // bytes to read from the source
  std::uint8_t sourceWidth;  // bits per source unit: 1, 2, 4 or 8
  std::uint8_t destWidth;    // bits per destination unit: 1, 2, 4, 8, 16 or 32
  std::uint32_t dataOffset;  // added to each non-zero unit; bit 31 set: to zero units too
};
inline constexpr std::uint32_t UNPACK_OFFSET_ZERO = 0x80000000;

// Expands `sourceSize` bytes of `sourceWidth`-bit units (from bit 0 of each byte upward) into
// `destWidth`-bit units, adds the offset, and stores the result as 32-bit words from
// `destination` (word-aligned) on.
void swiUnpackBits(const void* source, void* destination, const UnpackStruct* params);

}  // namespace ds
