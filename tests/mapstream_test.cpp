// The text stream writing into the simulated console's video memory: the main engine's map at
// 0x0600A000 in bank A, read back entry by entry.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ds/video.h"
#include "mapstream.h"
#include "sim/console.h"

namespace {

constexpr std::uint32_t kMapOffset = 0xA000;  // map base 20 inside bank A
constexpr std::uint16_t kUntouched = 0xBEEF;  // what the map holds before each case
constexpr int kEntries = 32 * 32;

uint16_t* mainMap() { return reinterpret_cast<uint16_t*>(0x0600A000); }

constexpr std::uint16_t glyph(char c, int palette = 0) {
  return static_cast<std::uint16_t>((c - 31) | (palette << 12));
}

class MapStreamTest : public ::testing::Test {
 protected:
  MapStreamTest() {
    ds::vramSetBankA(ds::VRAM_A_MAIN_BG);
    for (int i = 0; i < kEntries; ++i) setEntry(i, kUntouched);
  }

  std::uint16_t entry(int index) {
    std::uint16_t value;
    std::memcpy(&value, console.vram().bankA.data() + kMapOffset + 2 * index, 2);
    return value;
  }
  void setEntry(int index, std::uint16_t value) {
    std::memcpy(console.vram().bankA.data() + kMapOffset + 2 * index, &value, 2);
  }

  sim::Console console;
};

// A run of map entries expected to hold one value after a case.
struct Span {
  int first;
  int last;  // inclusive
  std::uint16_t value;
};

struct StreamCase {
  const char* name;
  std::function<void(mapstream&)> write;
  std::vector<Span> expected;  // every entry not named here must still hold kUntouched
  std::uint16_t row;
  std::uint16_t column;
};

std::vector<Span> text(int first, const std::string& s, int palette = 0) {
  std::vector<Span> spans;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const int at = first + static_cast<int>(i);
    spans.push_back({at, at, glyph(s[i], palette)});
  }
  return spans;
}

std::vector<Span> operator+(std::vector<Span> a, const std::vector<Span>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string k32(32, 'x');

const StreamCase kCases[] = {
    {"two characters from home", [](mapstream& s) { s << "AB"; }, text(0, "AB"), 0, 2},
    {"palette in bits 12-15", [](mapstream& s) { s << Pal(1) << "A"; }, {{0, 0, 4130}}, 0, 1},
    {"move then write", [](mapstream& s) { s << Move(4, 0) << "x"; }, text(128, "x"), 4, 1},
    // A newline clears from the cursor to the end of the row, the cursor's cell included.
    {"newline mid-row", [](mapstream& s) { s << Move(3, 5) << '\n'; }, {{101, 127, 0}}, 4, 0},
    // Cleared cells get palette 0 whatever the stream's palette is.
    {"newline with palette 1", [](mapstream& s) { s << Move(2, 0) << Pal(1) << "ab\n"; },
     text(64, "ab", 1) + std::vector<Span>{{66, 95, 0}}, 3, 0},
    // Column 31 wraps to the next row; the newline then blanks that whole row.
    {"32 characters then newline", [](mapstream& s) { s << k32 << '\n'; }, text(0, k32) + std::vector<Span>{{32, 63, 0}},
     2, 0},
    {"32 characters wrap", [](mapstream& s) { s << Move(5, 0) << k32; }, text(160, k32), 6, 0},
    {"newline on the last row", [](mapstream& s) { s << Move(23, 30) << '\n'; }, {{766, 767, 0}}, 0, 0},
    {"character in the last cell", [](mapstream& s) { s << Move(23, 31) << "z"; }, text(767, "z"), 0, 0},
    {"clear from home", [](mapstream& s) { s << Clear; }, {{0, 767, 0}}, 0, 0},
    // From column c the first c cells of the row keep what they had; everything else is blanked.
    {"clear from column 7", [](mapstream& s) { s << Move(5, 7) << Clear; }, {{0, 159, 0}, {167, 767, 0}}, 5, 0},
};

TEST_F(MapStreamTest, WritesEntriesAndMovesTheCursor) {
  for (const StreamCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < kEntries; ++i) setEntry(i, kUntouched);
    mapstream s(mainMap());
    c.write(s);

    std::vector<std::uint16_t> expected(kEntries, kUntouched);
    for (const Span& span : c.expected) {
      for (int i = span.first; i <= span.last; ++i) expected[i] = span.value;
    }
    for (int i = 0; i < kEntries; ++i) {
      ASSERT_EQ(entry(i), expected[i]) << "entry " << i << " (row " << i / 32 << ", column " << i % 32 << ")";
    }
    EXPECT_EQ(s.x, c.row);
    EXPECT_EQ(s.y, c.column);
  }
}

TEST_F(MapStreamTest, ChainsKeepTheStreamTypeAndStateCarriesOver) {
  mapstream s(mainMap());
  s << Move(1, 0) << "ab" << Pal(1) << "c" << Pal(0);
  s << "d";  // a later insertion continues where the last one stopped
  EXPECT_EQ(entry(32), glyph('a'));
  EXPECT_EQ(entry(34), glyph('c', 1));
  EXPECT_EQ(entry(35), glyph('d'));
  EXPECT_EQ(s.palette, 0);
  EXPECT_TRUE(s.good());
}

TEST_F(MapStreamTest, EachCharacterIsOneStoreInProgramOrder) {
  mapstream s(mainMap());
  console.trace().record(true);
  s << Move(0, 30) << "ab";
  const auto& trace = console.trace().accesses();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].address, 0x0600A000u + 2 * 30);
  EXPECT_EQ(trace[1].address, 0x0600A000u + 2 * 31);
  for (const sim::Access& a : trace) {
    EXPECT_TRUE(a.write);
    EXPECT_EQ(a.width, sim::Width::Half);
  }
}

TEST(MapStreamWithoutVideoMemory, WritesToAnUnmappedBankAreLost) {
  sim::Console console;  // bank A never mapped
  mapstream s(mainMap());
  console.trace().record(true);
  s << "A";
  ASSERT_EQ(console.trace().accesses().size(), 1u);
  EXPECT_FALSE(console.trace().accesses()[0].hit);
  EXPECT_EQ(console.vram().bankA[kMapOffset], 0);
}

}  // namespace
