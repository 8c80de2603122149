/*
 * Turns the first bytes of a GBA ROM into a Header: the three text fields become printable
 * strings, and the fixed byte and complement check are tested only when a whole header is present.
 */
#include "header.h"

namespace gba {

namespace {

// `out` must hold length + 1 chars. Bytes past `size` are skipped, so a short input gives shorter
// text. NULs are kept at first only so that trailing ones can be trimmed.
void copyText(const std::uint8_t* bytes, std::size_t size, std::size_t at, std::size_t length, char* out) {
  std::size_t n = 0;
  for (std::size_t i = at; i < at + length && i < size; ++i) {
    const std::uint8_t c = bytes[i];
    out[n++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : c == 0 ? '\0' : '?';
  }
  while (n > 0 && (out[n - 1] == '\0' || out[n - 1] == ' ')) --n;
  for (std::size_t i = 0; i < n; ++i) {
    if (out[i] == '\0') out[i] = '?';  // a NUL inside the text is not printable either
  }
  out[n] = '\0';
}

bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::uint8_t complementOf(const std::uint8_t* header) {
  std::uint8_t sum = 0;
  for (std::size_t i = kTitleAt; i < kComplementAt; ++i) sum = static_cast<std::uint8_t>(sum + header[i]);
  // The result makes sum + result + 0x19 come to zero mod 256. For a sum of 0x10 it gives 0xD7,
  // and 0x10 + 0xD7 + 0x19 = 0x100.
  return static_cast<std::uint8_t>(-sum - 0x19);
}

Header parseHeader(const std::uint8_t* bytes, std::size_t size) {
  Header h;
  copyText(bytes, size, kTitleAt, kTitleBytes, h.title);
  copyText(bytes, size, kGameCodeAt, kGameCodeBytes, h.gameCode);
  copyText(bytes, size, kMakerAt, kMakerBytes, h.maker);
  // A short input keeps version 0 and both checks false, so ok() fails.
  if (size < kHeaderBytes) return h;
  h.version = bytes[kVersionAt];
  h.fixedByte = bytes[kFixedAt] == kFixedValue;
  h.complement = bytes[kComplementAt] == complementOf(bytes);
  return h;
}

bool isPlainGameCode(const char* code) {
  for (std::size_t i = 0; i < kGameCodeBytes; ++i) {
    if (!isAlnum(code[i])) return false;
  }
  // Four letters or digits and then the end of the text: a code trimmed shorter fails at its NUL.
  return code[kGameCodeBytes] == '\0';
}

}  // namespace gba
