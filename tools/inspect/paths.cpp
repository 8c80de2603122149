/*
 * Converts between paths and UTF-8 text by copying code units through std::u8string, so no code
 * page takes part either way.
 */
#include "paths.h"

namespace inspect {

std::filesystem::path pathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string quotedPath(const std::filesystem::path& path) { return "'" + utf8(path) + "'"; }

}  // namespace inspect
