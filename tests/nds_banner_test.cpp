// The banner of each built .nds, as a flash cartridge's menu reads it: the header's offset, the
// banner's version and CRC, the six titles, and the icon's pixels against its source in the
// repository, read here by a parser of the test's own.
#include <gtest/gtest.h>

#include <map>

#include "beside_test.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::uint16_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}
std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return read16(bytes, at) | static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16;
}

// CRC-16, initial 0xFFFF, reflected polynomial 0xA001: the header's, bit by bit.
std::uint16_t crc16(const std::uint8_t* data, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? static_cast<std::uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// The icon source: each pixel's colour as the DS shows it (15-bit), or nullopt where transparent.
std::vector<std::optional<std::uint16_t>> iconSource() {
  std::ifstream in(besideTest(SLOTCOPY_ICON));
  std::map<char, std::optional<std::uint16_t>> colours;
  std::vector<std::optional<std::uint16_t>> pixels;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.size() > 1 && line[1] == ' ') {
      if (line.substr(2) == "transparent") {
        colours[line[0]] = std::nullopt;
      } else {
        const unsigned rgb = static_cast<unsigned>(std::stoul(line.substr(2), nullptr, 16));
        colours[line[0]] = static_cast<std::uint16_t>((rgb >> 19 & 31) | (rgb >> 11 & 31) << 5 | (rgb >> 3 & 31) << 10);
      }
      continue;
    }
    for (char c : line) pixels.push_back(colours.at(c));
  }
  return pixels;
}

struct Image {
  const char* file;
  const char* name;   // the title's first line, before the version
  const char* words;  // its second line
};
const Image kImages[] = {
    {"slotcopy.nds", "slotcopy", "Copies a GBA cartridge's save"},
    {"slotsave.nds", "slotsave", "Backs up GBA saves and games"},
};

void PrintTo(const Image& image, std::ostream* os) { *os << image.file; }

class NdsBanner : public ::testing::TestWithParam<Image> {};

TEST_P(NdsBanner, VersionCrcTitlesAndIcon) {
  const Image& image = GetParam();
  const std::vector<std::uint8_t> nds = readBytes(besideTest(SLOTCOPY_HANDHELD_DIR) / image.file);
  ASSERT_GE(nds.size(), 0x200u) << image.file;
  const std::uint32_t at = read32(nds, 0x068);
  ASSERT_NE(at, 0u) << "no banner";
  ASSERT_LE(at + 0x840u, nds.size());
  EXPECT_EQ(read16(nds, 0x15E), crc16(nds.data(), 0x15E)) << "the header's CRC covers the banner's offset";
  const std::vector<std::uint8_t> banner(nds.begin() + at, nds.begin() + at + 0x840);

  EXPECT_EQ(read16(banner, 0x000), 0x0001);
  EXPECT_EQ(read16(banner, 0x002), crc16(banner.data() + 0x20, 0x820));
  for (std::size_t i = 0x004; i < 0x020; ++i) EXPECT_EQ(banner[i], 0) << "byte " << i;

  // Every language's title: the name with the project's version, then the words.
  const std::string expected = std::string(image.name) + " " + SLOTCOPY_VERSION + "\n" + image.words;
  for (std::size_t language = 0; language < 6; ++language) {
    std::string title;
    for (std::size_t i = 0x240 + language * 0x100;; i += 2) {
      const std::uint16_t unit = read16(banner, i);
      if (unit == 0) break;
      title.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    EXPECT_EQ(title, expected) << "language " << language;
  }

  const std::vector<std::optional<std::uint16_t>> source = iconSource();
  ASSERT_EQ(source.size(), 32u * 32u);
  std::size_t opaque = 0;
  for (unsigned y = 0; y < 32; ++y) {
    for (unsigned x = 0; x < 32; ++x) {
      const std::uint8_t pair = banner[0x20 + ((y / 8) * 4 + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2];
      const unsigned index = x % 2 ? pair >> 4 : pair & 0xF;
      const std::optional<std::uint16_t>& want = source[y * 32 + x];
      if (!want) {
        EXPECT_EQ(index, 0u) << "transparent at " << x << "," << y;
        continue;
      }
      ++opaque;
      EXPECT_NE(index, 0u) << "opaque at " << x << "," << y;
      EXPECT_EQ(read16(banner, 0x220 + 2 * index), *want) << "colour at " << x << "," << y;
    }
  }
  EXPECT_GT(opaque, 100u) << "the icon shows something";
}

INSTANTIATE_TEST_SUITE_P(EachProgram, NdsBanner, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<Image>& info) { return std::string(info.param.name); });

}  // namespace
