// A volume's whole tree, for host tools that fill a fresh card from a directory and read back
// what a run left on it: listing every file and directory, and making directories. Works on a
// device no FileSystem has mounted at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "block_device.h"
#include "error.h"

namespace fat {

struct TreeEntry {
  std::string path;  // from the root, without a leading '/', components joined by '/'
  std::uint32_t size = 0;
  bool directory = false;
  // What tells a rewritten file from the one before: where its data starts, when it was written.
  std::uint32_t firstCluster = 0;
  std::uint32_t written = 0;  // date << 16 | time
};

// Every file and directory, each directory before what it holds. Names are the long names
// where an entry has one (UTF-8), else the short name as "BASE.EXT".
Error listTree(BlockDevice& device, std::vector<TreeEntry>& out);

// Makes the directory `path` (from the root) in a directory that exists; nothing happens when
// it is there already.
Error makeDirectory(BlockDevice& device, std::string_view path);

}  // namespace fat
