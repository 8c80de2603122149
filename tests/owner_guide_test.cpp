// The owner's guide as the release zip holds it (docs/owners.txt, made from the README by
// scripts/owner-guide): plain text that Notepad or a terminal shows whole, with no Markdown left.
#include <gtest/gtest.h>

#include <fstream>

#include "beside_test.h"

namespace {

std::vector<std::string> guideLines() {
  std::ifstream in(besideTest(SLOTCOPY_OWNER_GUIDE));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Columns as a terminal shows them: UTF-8 continuation bytes take none.
std::size_t columns(const std::string& line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

TEST(OwnerGuide, PlainTextWithinSeventyEightColumns) {
  const std::vector<std::string> lines = guideLines();
  ASSERT_GT(lines.size(), 100u) << "the guide is there";
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    SCOPED_TRACE("line " + std::to_string(n + 1) + ": " + line);
    EXPECT_LE(columns(line), 78u);
    EXPECT_EQ(line.find("**"), std::string::npos);
    EXPECT_EQ(line.find('`'), std::string::npos);
    EXPECT_EQ(line.find("]("), std::string::npos) << "a Markdown link";
    EXPECT_NE(line.rfind("#", 0), 0u) << "a Markdown heading";
    EXPECT_NE(line.rfind("|", 0), 0u) << "a Markdown table";
    EXPECT_EQ(line.find('\t'), std::string::npos);
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing space";
  }
}

TEST(OwnerGuide, OpensWithTheVersionAndWalksAWindowsOwnerThrough) {
  const std::vector<std::string> lines = guideLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("slotcopy " SLOTCOPY_VERSION " ", 0), 0u) << lines[0];
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  for (const char* text : {"On Windows\n", "slotcopy-inspect.exe --rom rom.bin --save save.sav --out emulator",
                           "File name extensions", "macOS"}) {
    EXPECT_NE(all.find(text), std::string::npos) << text;
  }
}

}  // namespace
