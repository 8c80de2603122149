// Paths as the inspector takes them from its command line and names them in its messages: as
// UTF-8 text on every system. On Windows a std::filesystem::path holds UTF-16 and its string()
// converts through a code page that cannot show every name; from and to UTF-8 it is exact.
#pragma once

#include <filesystem>
#include <string>

namespace inspect {

std::filesystem::path pathFromUtf8(const std::string& text);
std::string utf8(const std::filesystem::path& path);

// A path as messages name it: in single quotes.
std::string quotedPath(const std::filesystem::path& path);

}  // namespace inspect
