/*
 * Only 32 or 64 KiB pass, so size - 1 masks the right address lines; a blank chip starts erased
 * and an image is copied.
 */
#include "sram_chip.h"

#include <stdexcept>

namespace sim {

SramChip::SramChip(std::size_t bytes) : memory_(bytes, 0xFF) {
  if (bytes != kBytes && bytes != kLargeBytes) throw std::invalid_argument("SramChip: 32768 or 65536 bytes");
}

SramChip::SramChip(const std::vector<std::uint8_t>& image) : memory_(image) {
  if (image.size() != kBytes && image.size() != kLargeBytes) {
    throw std::invalid_argument("SramChip: the image must hold 32768 or 65536 bytes");
  }
}

}  // namespace sim
