#include "sram_chip.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

SramChip::SramChip() { memory_.fill(0xFF); }

SramChip::SramChip(const std::vector<std::uint8_t>& image) {
  if (image.size() != kBytes) throw std::invalid_argument("SramChip: the image must hold 32768 bytes");
  std::copy(image.begin(), image.end(), memory_.begin());
}

}  // namespace sim
