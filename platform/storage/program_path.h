// Where the program's own path leads on a card, the same rule on the handheld (for the path its
// loader passes) and on the simulated console (for --path): the directory the file calls start
// in, so that save.sav lands beside the program on both.
#pragma once

#include <cstddef>
#include <string_view>

namespace storage {

// The longest directory path the program follows; a longer one is no path at all.
inline constexpr std::size_t kMaxDirectoryPath = 255;

struct DirectoryPath {
  char text[kMaxDirectoryPath + 1] = {};  // NUL-terminated, "/" first
  std::size_t length = 0;
  std::string_view view() const { return {text, length}; }
};

// The directory of `path` ("fat:/a/b/x.nds" -> "/a/b") when the path lies on `device`. False
// (the caller stays at the root) when the path names no device or another one, when it has no
// file name after its last '/', when it holds a ".." (a loader's path never needs one, and the
// program must not be led anywhere odd by one), and when the directory is longer than
// kMaxDirectoryPath.
bool programDirectory(std::string_view path, std::string_view device, DirectoryPath& out);

}  // namespace storage
