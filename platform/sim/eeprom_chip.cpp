#include "eeprom_chip.h"

#include <stdexcept>

namespace sim {

namespace {
bool validSize(std::size_t bytes) { return bytes == EepromChip::kSmallBytes || bytes == EepromChip::kLargeBytes; }
}  // namespace

EepromChip::EepromChip(std::size_t bytes) : memory_(bytes, 0xFF) {
  if (!validSize(bytes)) throw std::invalid_argument("EepromChip: 512 or 8192 bytes");
}

EepromChip::EepromChip(std::vector<std::uint8_t> image) : memory_(std::move(image)) {
  if (!validSize(memory_.size())) throw std::invalid_argument("EepromChip: 512 or 8192 bytes");
}

}  // namespace sim
