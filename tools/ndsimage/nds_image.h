// A DS card image: the 0x200-byte header followed by the ARM9 and the ARM7 program.
//
// Header fields (GBATEK, DS Cartridge Header; all little-endian): 0x000 title (12 bytes),
// 0x00C game code (4), 0x010 maker code (2), 0x014 capacity (128 KiB << n); 0x020-0x02C ARM9
// file offset, entry, load address, size; 0x030-0x03C the same for the ARM7; 0x060 and 0x064
// card control values; 0x080 used size of the image; 0x084 header size; 0x15C CRC of the logo
// area; 0x15E CRC-16 (initial 0xFFFF, reflected polynomial 0xA001) of bytes 0x000-0x15D.
// 0x068 is the file offset of the banner, what a flash cartridge's menu shows (GBATEK, DS
// Cartridge Icon/Title): 0x840 bytes, version 0x0001 at 0x000, the same CRC-16 over bytes
// 0x020-0x83F at 0x002, zeros to 0x01F; the 32x32 icon at 0x020 as 4x4 tiles of 8x8 pixels, 4 bits
// each (rows of 4 bytes, the left pixel in the low nibble); its 16 colours at 0x220, 15-bit, colour
// 0 transparent; then six titles of 0x100 bytes, UTF-16LE, lines split by U+000A (Japanese,
// English, French, German, Italian, Spanish).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ndsimage {

inline constexpr std::size_t HEADER_BYTES = 0x200;
inline constexpr std::size_t ALIGNMENT = 0x200;
inline constexpr std::size_t ARM9_OFFSET = HEADER_BYTES;

namespace field {
inline constexpr std::size_t TITLE = 0x000;
inline constexpr std::size_t GAME_CODE = 0x00C;
inline constexpr std::size_t MAKER_CODE = 0x010;
inline constexpr std::size_t CAPACITY = 0x014;
inline constexpr std::size_t ARM9 = 0x020;  // offset, entry, load address, size
inline constexpr std::size_t ARM7 = 0x030;
inline constexpr std::size_t CARD_CONTROL = 0x060;
inline constexpr std::size_t SECURE_AREA_CONTROL = 0x064;
inline constexpr std::size_t BANNER = 0x068;
inline constexpr std::size_t USED_SIZE = 0x080;
inline constexpr std::size_t HEADER_SIZE = 0x084;
inline constexpr std::size_t LOGO_CRC = 0x15C;
inline constexpr std::size_t HEADER_CRC = 0x15E;
}  // namespace field

inline constexpr std::uint32_t CARD_CONTROL_VALUE = 0x00586000;
inline constexpr std::uint32_t SECURE_AREA_CONTROL_VALUE = 0x001808F8;
inline constexpr std::uint32_t HEADER_SIZE_VALUE = 0x4000;
inline constexpr std::uint16_t LOGO_CRC_VALUE = 0xCF56;

namespace banner {
inline constexpr std::size_t BYTES = 0x840;
inline constexpr std::size_t VERSION = 0x000;
inline constexpr std::size_t CRC = 0x002;
inline constexpr std::size_t ICON = 0x020;
inline constexpr std::size_t PALETTE = 0x220;
inline constexpr std::size_t TITLES = 0x240;
inline constexpr std::size_t TITLE_BYTES = 0x100;
inline constexpr std::size_t LANGUAGES = 6;
inline constexpr std::uint16_t VERSION_VALUE = 0x0001;
inline constexpr unsigned ICON_SIDE = 32;
}  // namespace banner

// CRC-16 with initial value 0xFFFF and reflected polynomial 0xA001 ("MODBUS").
std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes);

struct Program {
  std::vector<std::uint8_t> code;  // loaded as it stands at `loadAddress`
  std::uint32_t loadAddress = 0;
  std::uint32_t entryAddress = 0;
};

// What a flash cartridge's menu shows for the image.
struct Banner {
  std::vector<std::uint8_t> pixels;    // 32x32 colour numbers 0-15, row by row; 0 is transparent
  std::vector<std::uint16_t> palette;  // up to 16 15-bit colours (red in the low bits); [0] unused
  std::string title;                   // up to 3 lines of printable ASCII split by '\n': name, a few words
};

// The icon from its source, a text pixel map: lines "C RRGGBB" (or "C transparent", which must be
// the first) give each character its colour, then 32 lines of 32 such characters are the pixels;
// blank lines and lines starting with '#' are left out. Throws ImageError naming the line at fault.
Banner readIconMap(const std::string& text);

// The banner's 0x840 bytes.
std::vector<std::uint8_t> bannerBytes(const Banner& banner);

struct ImageSpec {
  std::string title;     // up to 12 printable ASCII characters
  std::string gameCode;  // 4 characters
  std::string makerCode; // 2 characters
  Program arm9;
  Program arm7;
  std::optional<Banner> banner = std::nullopt;  // after the programs, at the next multiple of 0x200
};

// Thrown for a spec that cannot become a valid image; what() says which part and why.
class ImageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The complete image: header, the ARM9 program at 0x200, the ARM7 program after it at the next
// multiple of 0x200, then the banner if any, the file padded to a multiple of 0x200.
std::vector<std::uint8_t> buildImage(const ImageSpec& spec);

// Where buildImage puts the ARM7 program for an ARM9 program of `arm9Bytes` bytes.
std::size_t arm7Offset(std::size_t arm9Bytes);

}  // namespace ndsimage
