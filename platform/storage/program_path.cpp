/*
 * Derives the program's starting directory from its own path. It checks the device prefix and
 * splits off the file name. It then rebuilds the directory one component at a time in a fixed
 * buffer, so the result is either in "/a/b" form or refused.
 */
#include "program_path.h"

#include <cstring>

namespace storage {

bool programDirectory(std::string_view path, std::string_view device, DirectoryPath& out) {
  // Reset first, so a false return leaves an empty path in `out`.
  out = DirectoryPath{};
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos || path.substr(0, colon) != device) return false;
  const std::string_view inside = path.substr(colon + 1);
  const std::size_t lastSlash = inside.rfind('/');
  const std::string_view directory = lastSlash == std::string_view::npos ? std::string_view{} : inside.substr(0, lastSlash);
  const std::string_view leaf = inside.substr(lastSlash + 1);  // npos + 1: all of it
  if (leaf.empty() || leaf == "." || leaf == "..") return false;  // no program named

  // Components one by one: ".." refused, empty ones and "." dropped.
  DirectoryPath built;
  std::size_t at = 0;
  built.text[built.length++] = '/';
  // Example: "fat:/a//./b/x.nds" gives the directory "/a//./b", which is rebuilt as "/a/b".
  while (at < directory.size()) {
    std::size_t end = directory.find('/', at);
    if (end == std::string_view::npos) end = directory.size();
    const std::string_view component = directory.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") return false;
    // A separator is needed only after something follows the leading '/': adding "b" to "/a" needs
    // 2 characters. The limit leaves text's last byte free for the NUL.
    const std::size_t needed = (built.length > 1 ? 1 : 0) + component.size();
    if (needed > kMaxDirectoryPath - built.length) return false;
    if (built.length > 1) built.text[built.length++] = '/';
    std::memcpy(built.text + built.length, component.data(), component.size());
    built.length += component.size();
  }
  built.text[built.length] = '\0';
  out = built;
  return true;
}

}  // namespace storage
