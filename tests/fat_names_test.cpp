// Short names generated from long ones the way PCs do it, and the long names we refuse.
#include <gtest/gtest.h>

#include <string>

#include "fat/names.h"

namespace {

std::string shortNameFor(const char* longName, std::uint32_t tail) {
  fat::LongName name;
  if (!fat::parseLongName(longName, name)) return "(refused)";
  fat::ShortName shortName;
  if (fat::exactShortName(name, shortName)) return "exact " + std::string(shortName, shortName + 11);
  const bool lossy = fat::basisShortName(name, shortName);
  if (tail != 0) fat::addNumericTail(shortName, tail);
  return std::string(lossy ? "lossy " : "basis ") + std::string(shortName, shortName + 11);
}

TEST(FatNames, ShortNamesFollowThePcRules) {
  struct Case {
    const char* longName;
    std::uint32_t tail;
    const char* expected;
  };
  const Case cases[] = {
      {"SAVE.SAV", 0, "exact SAVE    SAV"},
      {"README", 0, "exact README     "},
      {"save.sav", 0, "basis SAVE    SAV"},          // fits once upper-cased: no tail needed
      {"Save File.sav", 1, "lossy SAVEFI~1SAV"},
      {"verylongname.text", 1, "lossy VERYLO~1TEX"},
      {"verylongname.text", 10, "lossy VERYL~10TEX"},   // the base gives way to a longer tail
      {"verylongname.text", 123456, "lossy V~123456TEX"},
      {"ab.c", 9, "basis AB~9    C  "},                   // short base: the tail is appended
      {"x.y.z", 1, "lossy XY~1    Z  "},
      {"...dots", 1, "lossy DOTS~1     "},
      {"trailing. . ", 0, "basis TRAILING   "},            // PCs drop trailing dots and spaces
      {"+,;=[].x", 1, "lossy ______~1X  "},
      {"\xF0\x9F\x98\x80.bin", 1, "lossy _~1     BIN"},    // one character outside the BMP: one '_'
      // Characters past Latin-1 whose low byte alone would be 0x00 (the end-of-directory mark)
      // or a character short names allow ('_', 'A'): each is one '_', never its low byte.
      {"\xC4\x80", 1, "lossy _~1        "},                // U+0100
      {"a\xDC\x80" "b.txt", 1, "lossy A_B~1   TXT"},        // U+0700
      {"\xDD\x9F", 1, "lossy _~1        "},                // U+075F
      {"\xC5\x81.SAV", 1, "lossy _~1     SAV"},            // U+0141
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longName);
    EXPECT_EQ(shortNameFor(c.longName, c.tail), c.expected);
  }
}

TEST(FatNames, LongNamesPcsCannotUseAreRefused) {
  const std::string longest(255, 'a');
  const std::string tooLong(256, 'a');
  fat::LongName name;
  EXPECT_TRUE(fat::parseLongName(longest, name));
  EXPECT_EQ(name.slots(), 20u);
  EXPECT_FALSE(fat::parseLongName(tooLong, name));
  for (const char* bad : {"", ".", "..", " ", "a\\b", "a|b", "tab\there", "\xC0\x80", "\xED\xA0\x80", "\xE2\x82"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(fat::parseLongName(bad, name));
  }
}

}  // namespace
