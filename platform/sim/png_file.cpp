/*
 * Packs each pixel into three bytes, r, g and b, and hands the buffer to libpng's simplified write
 * API. With a row stride of 0, libpng takes the rows as tightly packed.
 */
#include "png_file.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace sim {

void writePng(const std::filesystem::path& file, const ScreenImage& image) {
  std::vector<png_byte> bytes;
  bytes.reserve(3 * image.pixels.size());
  for (const Rgb& pixel : image.pixels) bytes.insert(bytes.end(), {pixel.r, pixel.g, pixel.b});

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = ScreenImage::kWidth;
  png.height = ScreenImage::kHeight;
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, file.c_str(), 0, bytes.data(), 0, nullptr)) {
    // Copied before png_image_free, which releases the image's state.
    const std::string why = png.message;
    png_image_free(&png);
    throw std::runtime_error("cannot write " + file.string() + ": " + why);
  }
}

}  // namespace sim
