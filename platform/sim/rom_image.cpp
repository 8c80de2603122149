#include "rom_image.h"

#include <stdexcept>

namespace sim {

RomImage::RomImage(std::vector<std::uint8_t> image) : bytes_(std::move(image)) {
  if (bytes_.size() > kMaxBytes || bytes_.size() % 2 != 0) {
    throw std::invalid_argument("RomImage: an even number of bytes, at most 32 MiB");
  }
}

}  // namespace sim
