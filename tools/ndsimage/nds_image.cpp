#include "nds_image.h"

#include <algorithm>

namespace ndsimage {

namespace {

std::size_t alignUp(std::size_t n) { return (n + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT; }

void put16(std::vector<std::uint8_t>& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<std::uint8_t>(value);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(std::vector<std::uint8_t>& image, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

void checkText(const std::string& what, const std::string& text, std::size_t minimum, std::size_t maximum) {
  if (text.size() < minimum || text.size() > maximum) {
    const std::string length = minimum == maximum ? std::to_string(maximum) : "1 to " + std::to_string(maximum);
    throw ImageError(what + " \"" + text + "\" must be " + length + " characters long");
  }
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) throw ImageError(what + " \"" + text + "\" must be printable ASCII");
  }
}

void checkProgram(const std::string& what, const Program& p) {
  if (p.code.empty()) throw ImageError("the " + what + " program is empty");
  if (p.loadAddress % 4 != 0) throw ImageError("the " + what + " load address is not a multiple of 4");
  const std::uint64_t end = std::uint64_t{p.loadAddress} + p.code.size();
  if (end > 0x100000000) throw ImageError("the " + what + " program runs past the end of the address space");
  if (p.entryAddress < p.loadAddress || p.entryAddress >= end || p.entryAddress % 4 != 0) {
    throw ImageError("the " + what + " entry address is not an instruction of the program");
  }
}

void putProgram(std::vector<std::uint8_t>& image, std::size_t fieldAt, std::size_t offset, const Program& p) {
  put32(image, fieldAt + 0x0, static_cast<std::uint32_t>(offset));
  put32(image, fieldAt + 0x4, p.entryAddress);
  put32(image, fieldAt + 0x8, p.loadAddress);
  put32(image, fieldAt + 0xC, static_cast<std::uint32_t>(p.code.size()));
  std::copy(p.code.begin(), p.code.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Capacity code n: the card holds 128 KiB << n, the smallest such size the image fits in.
std::uint8_t capacityCode(std::size_t bytes) {
  std::uint8_t n = 0;
  while ((std::size_t{128} * 1024 << n) < bytes) ++n;
  return n;
}

}  // namespace

std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::size_t arm7Offset(std::size_t arm9Bytes) { return alignUp(ARM9_OFFSET + arm9Bytes); }

std::vector<std::uint8_t> buildImage(const ImageSpec& spec) {
  checkText("the title", spec.title, 1, 12);
  checkText("the game code", spec.gameCode, 4, 4);
  checkText("the maker code", spec.makerCode, 2, 2);
  checkProgram("ARM9", spec.arm9);
  checkProgram("ARM7", spec.arm7);

  const std::size_t arm7At = arm7Offset(spec.arm9.code.size());
  const std::size_t used = alignUp(arm7At + spec.arm7.code.size());
  if (used > 0xFFFFFFFF) throw ImageError("the image is larger than 4 GiB");
  std::vector<std::uint8_t> image(used, 0);

  putText(image, field::TITLE, spec.title);
  putText(image, field::GAME_CODE, spec.gameCode);
  putText(image, field::MAKER_CODE, spec.makerCode);
  image[field::CAPACITY] = capacityCode(used);
  putProgram(image, field::ARM9, ARM9_OFFSET, spec.arm9);
  putProgram(image, field::ARM7, arm7At, spec.arm7);
  put32(image, field::CARD_CONTROL, CARD_CONTROL_VALUE);
  put32(image, field::SECURE_AREA_CONTROL, SECURE_AREA_CONTROL_VALUE);
  put32(image, field::USED_SIZE, static_cast<std::uint32_t>(used));
  put32(image, field::HEADER_SIZE, HEADER_SIZE_VALUE);
  put16(image, field::LOGO_CRC, LOGO_CRC_VALUE);
  put16(image, field::HEADER_CRC, crc16Modbus(std::span(image).first(field::HEADER_CRC)));
  return image;
}

}  // namespace ndsimage
