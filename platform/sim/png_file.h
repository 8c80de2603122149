// Screen pictures as PNG files (8-bit RGB), written and read with libpng.
#pragma once

#include <filesystem>

#include "screen_image.h"

namespace sim {

// Throws std::runtime_error naming the file and the problem when it cannot be written.
void writePng(const std::filesystem::path& file, const ScreenImage& image);

}  // namespace sim
