// The DS card image writer: the header CRC, the header's fields, where the programs land, and
// the specs it refuses.
#include "nds_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string_view>

namespace {

using namespace ndsimage;

// Little-endian reads, as the header stores its fields; the top byte is widened to 32 bits first
// so shifting it by 24 cannot overflow int.
std::uint32_t read32(const std::vector<std::uint8_t>& image, std::size_t at) {
  return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<std::uint32_t>(image[at + 3]) << 24;
}
std::uint16_t read16(const std::vector<std::uint8_t>& image, std::size_t at) {
  return static_cast<std::uint16_t>(image[at] | image[at + 1] << 8);
}

// Bytes seed, seed+7, seed+14 and so on, wrapped to 8 bits, so the ARM9 (seed 1) and ARM7 (seed 2)
// programs differ and a copy landing at the wrong offset fails the comparisons.
std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> code(bytes);
  for (std::size_t i = 0; i < bytes; ++i) code[i] = static_cast<std::uint8_t>(seed + i * 7);
  return code;
}

// Every test starts from this valid spec and varies one field: a 0x300-byte ARM9 program at
// 0x02000000 and a 24-byte ARM7 program at 0x037F8000, each entered at its first byte.
ImageSpec sampleSpec(std::size_t arm9Bytes = 0x300) {
  return {.title = "SLOTCOPY",
          .gameCode = "####",
          .makerCode = "00",
          .arm9 = {pattern(arm9Bytes, 1), 0x02000000, 0x02000000},
          .arm7 = {pattern(24, 2), 0x037F8000, 0x037F8000}};
}

// Two fixed points: the nine-digit check string, and empty input, which returns the initial 0xFFFF
// untouched.
TEST(Crc16Modbus, MatchesTheCatalogueCheckValue) {
  constexpr std::string_view check = "123456789";
  EXPECT_EQ(crc16Modbus({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x4B37);
  EXPECT_EQ(crc16Modbus({}), 0xFFFF);
}

TEST(BuildImage, WritesEveryHeaderField) {
  const ImageSpec spec = sampleSpec();
  const auto image = buildImage(spec);

  // The ARM7's 24 bytes end at 0x618, and rounding up to the next 0x200 gives 0x800.
  ASSERT_EQ(image.size(), 0x800u);  // header, ARM9 0x200-0x4FF, ARM7 from 0x600, padded
  // The title is zero-padded to 12 bytes, then the 4-character game code and the 2-character maker
  // code follow directly: 18 bytes in all.
  EXPECT_EQ(std::memcmp(image.data(), "SLOTCOPY\0\0\0\0####00", 18), 0);
  EXPECT_EQ(image[0x014], 0);  // 128 KiB card
  // Offset, the two addresses, then size, for the ARM9 here and the ARM7 from 0x030; load and
  // entry are equal in the sample, so their order is not checked.
  EXPECT_EQ(read32(image, 0x020), 0x200u);
  EXPECT_EQ(read32(image, 0x024), 0x02000000u);
  EXPECT_EQ(read32(image, 0x028), 0x02000000u);
  EXPECT_EQ(read32(image, 0x02C), 0x300u);
  EXPECT_EQ(read32(image, 0x030), 0x600u);
  EXPECT_EQ(read32(image, 0x034), 0x037F8000u);
  EXPECT_EQ(read32(image, 0x038), 0x037F8000u);
  EXPECT_EQ(read32(image, 0x03C), 24u);
  EXPECT_EQ(read32(image, 0x060), 0x00586000u);
  EXPECT_EQ(read32(image, 0x064), 0x001808F8u);
  // The bytes the image uses, equal to its padded size; then the header size.
  EXPECT_EQ(read32(image, 0x080), 0x800u);
  EXPECT_EQ(read32(image, 0x084), 0x4000u);
  EXPECT_EQ(read16(image, 0x15C), 0xCF56);
  // The CRC covers every byte before its own field, so it has to be computed after all other
  // fields are written.
  EXPECT_EQ(read16(image, 0x15E), crc16Modbus(std::span(image).first(0x15E)));
  // Only the first and last bytes of the logo area are checked to be zero.
  for (std::size_t at : {std::size_t{0x0C0}, std::size_t{0x15B}}) EXPECT_EQ(image[at], 0) << "logo byte " << at;

  EXPECT_TRUE(std::equal(spec.arm9.code.begin(), spec.arm9.code.end(), image.begin() + 0x200));
  EXPECT_TRUE(std::equal(spec.arm7.code.begin(), spec.arm7.code.end(), image.begin() + 0x600));
  EXPECT_EQ(image[0x500], 0);  // the gap between the programs
}

// One letter of the title, or four bytes of an ARM7 address, changes the CRC, so a field left out
// of the CRC's range would show here.
TEST(BuildImage, HeaderCrcCoversTitleAndAddresses) {
  ImageSpec other = sampleSpec();
  other.title = "SLOTCOPZ";
  EXPECT_NE(read16(buildImage(sampleSpec()), 0x15E), read16(buildImage(other), 0x15E));
  other = sampleSpec();
  other.arm7.entryAddress += 4;
  EXPECT_NE(read16(buildImage(sampleSpec()), 0x15E), read16(buildImage(other), 0x15E));
}

// The offset is 0x200 plus the ARM9 size rounded up to whole 0x200 blocks: 1 byte rounds to 0x200,
// giving 0x400; 0x201 rounds to 0x400, giving 0x600.
TEST(BuildImage, PlacesTheArm7AtTheNextMultipleOf0x200) {
  struct Case {
    std::size_t arm9Bytes;
    std::size_t arm7At;
  };
  const Case cases[] = {
      {1, 0x400},      // the smallest program still leaves the ARM7 a block of its own
      {0x200, 0x400},  // exactly one block
      {0x201, 0x600},  // one byte more
      {0x3FF, 0x600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ARM9 program of " + std::to_string(c.arm9Bytes) + " bytes");
    const auto image = buildImage(sampleSpec(c.arm9Bytes));
    EXPECT_EQ(arm7Offset(c.arm9Bytes), c.arm7At);
    EXPECT_EQ(read32(image, 0x030), c.arm7At);
    EXPECT_EQ(image.size() % 0x200, 0u);
  }
}

// An ARM9 of 0x1FC00 bytes ends at 0x1FE00, where the ARM7 starts; its 24 bytes pad to exactly
// 0x20000, so byte 0x014 is 0. At 0x20000 bytes the ARM7 moves to 0x20200, and the 256 KiB size,
// value 1, is needed.
TEST(BuildImage, CapacityCoversTheImage) {
  EXPECT_EQ(buildImage(sampleSpec(0x20000 - 0x400))[0x014], 0);  // exactly 128 KiB
  EXPECT_EQ(buildImage(sampleSpec(0x20000))[0x014], 1);          // just over: 256 KiB
}

// Each case spoils one field of the valid sample, so the error can only come from that field; the
// message is matched as a substring of what().
TEST(BuildImage, RefusesSpecsThatMakeNoValidImage) {
  struct Case {
    const char* what;
    std::function<void(ImageSpec&)> spoil;
    const char* message;  // part of the error text
  };
  // Entry addresses must lie inside their program and be multiples of 4; 0x037F8000 + 24 is one
  // past the ARM7's last byte, and 24 bytes loaded at 0xFFFFFFF0 run past 2^32.
  const Case cases[] = {
      {"empty ARM9 program", [](ImageSpec& s) { s.arm9.code.clear(); }, "ARM9 program is empty"},
      {"empty ARM7 program", [](ImageSpec& s) { s.arm7.code.clear(); }, "ARM7 program is empty"},
      {"title of 13 characters", [](ImageSpec& s) { s.title = "THIRTEENCHARS"; }, "1 to 12 characters"},
      {"empty title", [](ImageSpec& s) { s.title.clear(); }, "1 to 12 characters"},
      {"title not ASCII", [](ImageSpec& s) { s.title = "SLOT\xC3\xA9"; }, "printable ASCII"},
      {"game code of 3 characters", [](ImageSpec& s) { s.gameCode = "###"; }, "4 characters"},
      {"maker code of 3 characters", [](ImageSpec& s) { s.makerCode = "000"; }, "2 characters"},
      {"entry before the program", [](ImageSpec& s) { s.arm9.entryAddress -= 4; }, "ARM9 entry address"},
      {"entry just past the program", [](ImageSpec& s) { s.arm7.entryAddress += 24; }, "ARM7 entry address"},
      {"entry not word-aligned", [](ImageSpec& s) { s.arm9.entryAddress += 2; }, "ARM9 entry address"},
      {"load address not word-aligned", [](ImageSpec& s) { s.arm9.loadAddress += 2; }, "multiple of 4"},
      {"program past 4 GiB", [](ImageSpec& s) { s.arm7.loadAddress = s.arm7.entryAddress = 0xFFFFFFF0; },
       "end of the address space"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageSpec spec = sampleSpec();
    c.spoil(spec);
    try {
      buildImage(spec);
      // Reaching here means buildImage returned; an exception of another type escapes the catch
      // and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace

namespace {

// The colour lines, then `rows` copies of one pixel row, each ending in a newline; 32 rows make a
// full 32x32 icon.
std::string iconMap(const std::string& colours, const std::string& row, std::size_t rows = 32) {
  std::string text = colours;
  for (std::size_t i = 0; i < rows; ++i) text += row + "\n";
  return text;
}

TEST(Banner, PlacedAfterTheProgramsAndNamedInTheHeader) {
  ImageSpec spec = sampleSpec();
  // Each row has 16 transparent pixels on the left and 16 red on the right; the checks below
  // expect transparent at palette index 0 and red at index 1.
  spec.banner = readIconMap(iconMap("# a comment\n. transparent\nr FF0000\n", std::string(16, '.') + std::string(16, 'r')));
  spec.banner->title = "slotcopy 9.9.9\nCopies things";
  const auto image = buildImage(spec);
  // The 0x840 banner bytes rounded up to the next 0x200 give 0xA00.
  ASSERT_EQ(image.size(), 0x800u + 0xA00u);  // the banner at 0x800, 0x840 bytes padded to 0xA00
  EXPECT_EQ(read32(image, 0x068), 0x800u);
  EXPECT_EQ(read32(image, 0x080), image.size());
  // The banner offset at 0x068 lies inside the CRC's range, so adding a banner changes the header
  // CRC.
  EXPECT_EQ(read16(image, 0x15E), crc16Modbus(std::span(image).first(0x15E)));
  const std::span<const std::uint8_t> banner = std::span(image).subspan(0x800, 0x840);
  EXPECT_EQ(banner[0] | banner[1] << 8, 1);
  EXPECT_EQ(banner[2] | banner[3] << 8, crc16Modbus(banner.subspan(0x20)));
  // FF0000 keeps the top 5 bits of each channel; red goes in the low 5 bits, giving 0x1F.
  EXPECT_EQ(banner[0x222] | banner[0x223] << 8, 0x001F) << "red, 15-bit";
  EXPECT_EQ(banner[0x20], 0x00) << "two transparent pixels at the top left";
  // Tiles are 8x8 pixels at 4 bits each, 32 bytes a tile, placed left to right; pixel 16 starts
  // the third tile, whose first byte holds two index-1 pixels.
  EXPECT_EQ(banner[0x20 + 2 * 32], 0x11) << "two red ones at the top of the third tile";
  // "slotcopy 9.9.9" is 14 characters, and titles are 16-bit units, so the newline's unit starts
  // at byte 28.
  EXPECT_EQ(banner[0x240 + 2 * 14], '\n');
  // Title slots are 0x100 bytes each; 0x340 starts the second slot.
  EXPECT_EQ(banner[0x340], 's') << "the English title too";
}

TEST(Banner, RefusesIconMapsItCannotRead) {
  struct Case {
    const char* name;
    std::string map;
    const char* says;
  };
  const std::string row = std::string(32, 'r');
  // Index 0 goes to transparent, which leaves 15 palette slots; the last case lists a to o and r,
  // 16 colours.
  const Case cases[] = {
      {"a row too short", iconMap(". transparent\nr FF0000\n", std::string(31, 'r')), "32 characters"},
      {"31 rows", iconMap(". transparent\nr FF0000\n", row, 31), "31 rows"},
      {"a character without a colour", iconMap(". transparent\n", row), "'r' has no colour"},
      {"a colour that is not hexadecimal", iconMap(". transparent\nr FF00GG\n", row), "RRGGBB"},
      {"transparent after a colour", iconMap("r FF0000\n. transparent\n", row), "must come first"},
      {"a character given twice", iconMap("r FF0000\nr 00FF00\n", row), "has a colour already"},
      {"sixteen colours", iconMap(". transparent\na 000000\nb 000000\nc 000000\nd 000000\ne 000000\nf 000000\n"
                                  "g 000000\nh 000000\ni 000000\nj 000000\nk 000000\nl 000000\nm 000000\n"
                                  "n 000000\no 000000\nr 000000\n", row),
       "more than 15 colours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      readIconMap(c.map);
      ADD_FAILURE() << "accepted";
    } catch (const ImageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
