/*
 * Builds a DS card image as a byte vector from an ImageSpec. buildImage checks the text fields and
 * both programs, then lays them out: the ARM9 program at 0x200, the ARM7 program and the optional
 * banner each at the next 0x200 boundary. It then fills the header fields into a zeroed vector,
 * with the header CRC last. readIconMap turns a text pixel map into a Banner, and bannerBytes
 * encodes that into 0x840 bytes with their own CRC. The put helpers write little-endian values
 * into a vector already sized to hold them.
 */
#include "nds_image.h"

#include <algorithm>
#include <map>

namespace ndsimage {

namespace {

// Rounds up to a multiple of ALIGNMENT: 0x201 becomes 0x400, and 0x400 stays 0x400.
std::size_t alignUp(std::size_t n) { return (n + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT; }

void put16(std::vector<std::uint8_t>& image, std::size_t at, std::uint16_t value) {
  image[at] = static_cast<std::uint8_t>(value);
  image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies the characters with no terminator; the zeroed image pads shorter text.
void putText(std::vector<std::uint8_t>& image, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

void checkText(const std::string& what, const std::string& text, std::size_t minimum, std::size_t maximum) {
  if (text.size() < minimum || text.size() > maximum) {
    // Callers that pass differing bounds all use a minimum of 1, which the "1 to" wording relies
    // on.
    const std::string length = minimum == maximum ? std::to_string(maximum) : "1 to " + std::to_string(maximum);
    throw ImageError(what + " \"" + text + "\" must be " + length + " characters long");
  }
  for (char c : text) {
    // Where char is signed, bytes above 0x7F are negative, so the `c < 0x20` test rejects them
    // too.
    if (c < 0x20 || c > 0x7E) throw ImageError(what + " \"" + text + "\" must be printable ASCII");
  }
}

void checkProgram(const std::string& what, const Program& p) {
  if (p.code.empty()) throw ImageError("the " + what + " program is empty");
  if (p.loadAddress % 4 != 0) throw ImageError("the " + what + " load address is not a multiple of 4");
  // The sum is computed in 64 bits so it cannot wrap: a load address of 0xFFFFFF00 with 0x200
  // bytes ends at 0x100000100, which is rejected.
  const std::uint64_t end = std::uint64_t{p.loadAddress} + p.code.size();
  if (end > 0x100000000) throw ImageError("the " + what + " program runs past the end of the address space");
  // The entry must be word-aligned and inside [loadAddress, end).
  if (p.entryAddress < p.loadAddress || p.entryAddress >= end || p.entryAddress % 4 != 0) {
    throw ImageError("the " + what + " entry address is not an instruction of the program");
  }
}

// Fills the four header words at fieldAt (offset, entry, load address, size) and copies the code
// to its file offset, which buildImage has already made room for.
void putProgram(std::vector<std::uint8_t>& image, std::size_t fieldAt, std::size_t offset, const Program& p) {
  put32(image, fieldAt + 0x0, static_cast<std::uint32_t>(offset));
  put32(image, fieldAt + 0x4, p.entryAddress);
  put32(image, fieldAt + 0x8, p.loadAddress);
  put32(image, fieldAt + 0xC, static_cast<std::uint32_t>(p.code.size()));
  std::copy(p.code.begin(), p.code.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Capacity code n: the card holds 128 KiB << n, the smallest such size the image fits in.
std::uint8_t capacityCode(std::size_t bytes) {
  // For 300 KiB, 128 KiB and 256 KiB are too small and 512 KiB fits, so n = 2; for 0 bytes n stays
  // 0.
  std::uint8_t n = 0;
  while ((std::size_t{128} * 1024 << n) < bytes) ++n;
  return n;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // `<=` keeps a final empty line, so "a\nb\n" gives "a", "b", "" and "" gives one empty line.
  // find returns npos at the last line, which min clamps to the size.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    // Strips the CR so that CRLF text splits the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::uint16_t colour15(unsigned rgb) {
  const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Keeps the top 5 bits of each channel, red lowest: 0xFF8000 gives r 31, g 16, b 0, which is 31
  // | 16 << 5 = 0x021F.
  return static_cast<std::uint16_t>((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10);
}

}  // namespace

Banner readIconMap(const std::string& text) {
  Banner banner;
  // Palette slot 0 stays reserved for transparency, so the first real colour gets index 1.
  banner.palette.assign(1, 0);
  std::map<char, std::uint8_t> colourOf;
  const std::vector<std::string> lines = splitLines(text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string where = "icon line " + std::to_string(n + 1) + ": ";
    if (line.empty() || line[0] == '#') continue;
    if (line.size() >= 2 && line[1] == ' ') {  // a colour
      if (banner.pixels.size() > 0) throw ImageError(where + "a colour after the pixels");
      if (colourOf.count(line[0])) throw ImageError(where + "'" + line.substr(0, 1) + "' has a colour already");
      const std::string value = line.substr(2);
      if (value == "transparent") {
        // A transparent character must be defined first, and it maps to index 0.
        if (!colourOf.empty()) throw ImageError(where + "the transparent colour must come first");
        colourOf[line[0]] = 0;
        continue;
      }
      if (value.size() != 6 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw ImageError(where + "a colour is RRGGBB in hexadecimal");
      }
      // Size 16 means slot 0 plus 15 real colours, so the table is full.
      if (banner.palette.size() == 16) throw ImageError(where + "more than 15 colours beside the transparent one");
      colourOf[line[0]] = static_cast<std::uint8_t>(banner.palette.size());
      banner.palette.push_back(colour15(static_cast<unsigned>(std::stoul(value, nullptr, 16))));
      continue;
    }
    // The row count is only checked after the loop, at the end of the text.
    if (line.size() != banner::ICON_SIDE) throw ImageError(where + "a row of pixels is 32 characters");
    for (char c : line) {
      const auto colour = colourOf.find(c);
      if (colour == colourOf.end()) throw ImageError(where + "'" + std::string(1, c) + "' has no colour");
      banner.pixels.push_back(colour->second);
    }
  }
  // Every accepted row adds exactly 32 pixels, so the division gives whole rows.
  if (banner.pixels.size() != banner::ICON_SIDE * banner::ICON_SIDE) {
    throw ImageError("the icon has " + std::to_string(banner.pixels.size() / banner::ICON_SIDE) +
                     " rows of pixels, not 32");
  }
  return banner;
}

std::vector<std::uint8_t> bannerBytes(const Banner& banner) {
  if (banner.pixels.size() != banner::ICON_SIDE * banner::ICON_SIDE) throw ImageError("the icon is not 32x32");
  if (banner.palette.size() > 16) throw ImageError("the icon has more than 16 colours");
  const std::vector<std::string> lines = splitLines(banner.title);
  // A trailing newline yields an empty last line, which checkText then rejects.
  if (banner.title.empty() || lines.size() > 3) throw ImageError("the banner's title is 1 to 3 lines");
  for (const std::string& line : lines) checkText("the banner's title line", line, 1, 40);

  std::vector<std::uint8_t> bytes(banner::BYTES, 0);
  put16(bytes, banner::VERSION, banner::VERSION_VALUE);
  for (unsigned y = 0; y < banner::ICON_SIDE; ++y) {
    for (unsigned x = 0; x < banner::ICON_SIDE; ++x) {
      // Pixel (9,10) lands in tile 1*4+1 = 5, at byte 0x20 + 5*32 + 2*4 + 0 = 0xC8; x is odd, so
      // it goes in the high nibble.
      const std::uint8_t colour = banner.pixels[y * banner::ICON_SIDE + x] & 0xF;
      const std::size_t tile = (y / 8) * 4 + x / 8;
      const std::size_t at = banner::ICON + tile * 32 + (y % 8) * 4 + (x % 8) / 2;
      // OR-ing is enough because the bytes start at zero and each nibble is written once.
      bytes[at] = static_cast<std::uint8_t>(bytes[at] | (x % 2 ? colour << 4 : colour));
    }
  }
  for (std::size_t i = 0; i < banner.palette.size(); ++i) put16(bytes, banner::PALETTE + 2 * i, banner.palette[i]);
  // Every language shows the same English title.
  for (std::size_t language = 0; language < banner::LANGUAGES; ++language) {
    const std::size_t at = banner::TITLES + language * banner::TITLE_BYTES;
    // Each ASCII byte is widened to one UTF-16LE unit, with '\n' becoming U+000A. At most 3*40+2 =
    // 122 units (244 bytes) fits in the 0x100-byte slot; the rest stays zero.
    for (std::size_t i = 0; i < banner.title.size(); ++i) put16(bytes, at + 2 * i, static_cast<std::uint8_t>(banner.title[i]));
  }
  // Written last, because it covers everything from the icon to the end.
  put16(bytes, banner::CRC, crc16Modbus(std::span(bytes).subspan(banner::ICON, banner::BYTES - banner::ICON)));
  return bytes;
}

std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// An ARM9 program of 0x300 bytes ends at 0x500, so the ARM7 program starts at 0x600.
std::size_t arm7Offset(std::size_t arm9Bytes) { return alignUp(ARM9_OFFSET + arm9Bytes); }

std::vector<std::uint8_t> buildImage(const ImageSpec& spec) {
  checkText("the title", spec.title, 1, 12);
  checkText("the game code", spec.gameCode, 4, 4);
  checkText("the maker code", spec.makerCode, 2, 2);
  checkProgram("ARM9", spec.arm9);
  checkProgram("ARM7", spec.arm7);

  const std::size_t arm7At = arm7Offset(spec.arm9.code.size());
  // The banner is encoded first so its size is known. Without a banner the size is 0, bannerAt
  // equals used, and the banner field stays zero.
  const std::vector<std::uint8_t> banner = spec.banner ? bannerBytes(*spec.banner) : std::vector<std::uint8_t>{};
  const std::size_t bannerAt = alignUp(arm7At + spec.arm7.code.size());
  const std::size_t used = alignUp(bannerAt + banner.size());
  if (used > 0xFFFFFFFF) throw ImageError("the image is larger than 4 GiB");
  std::vector<std::uint8_t> image(used, 0);
  if (!banner.empty()) {
    std::copy(banner.begin(), banner.end(), image.begin() + static_cast<std::ptrdiff_t>(bannerAt));
    put32(image, field::BANNER, static_cast<std::uint32_t>(bannerAt));
  }

  putText(image, field::TITLE, spec.title);
  putText(image, field::GAME_CODE, spec.gameCode);
  putText(image, field::MAKER_CODE, spec.makerCode);
  // The capacity follows the padded size.
  image[field::CAPACITY] = capacityCode(used);
  putProgram(image, field::ARM9, ARM9_OFFSET, spec.arm9);
  putProgram(image, field::ARM7, arm7At, spec.arm7);
  put32(image, field::CARD_CONTROL, CARD_CONTROL_VALUE);
  put32(image, field::SECURE_AREA_CONTROL, SECURE_AREA_CONTROL_VALUE);
  put32(image, field::USED_SIZE, static_cast<std::uint32_t>(used));
  put32(image, field::HEADER_SIZE, HEADER_SIZE_VALUE);
  put16(image, field::LOGO_CRC, LOGO_CRC_VALUE);
  // This must come after every other header write, since the CRC covers bytes 0x000-0x15D.
  put16(image, field::HEADER_CRC, crc16Modbus(std::span(image).first(field::HEADER_CRC)));
  return image;
}

}  // namespace ndsimage
