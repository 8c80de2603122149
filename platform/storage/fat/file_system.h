// A FAT12/16/32 volume on a block device, with paths: "/a/b/c" from the root, "b/c" from the
// current directory; "." and ".." as usual; names matched without regard to case.
//
// Memory: the two sector buffers of the volume (the FAT's and the one for directory entries
// and file data) live in this object; nothing is allocated. Files opened on it must be closed
// before it is unmounted or destroyed, and before they are renamed or removed.
#pragma once

#include <cstdint>
#include <string_view>

#include "block_device.h"
#include "directory.h"
#include "error.h"
#include "file.h"
#include "geometry.h"
#include "names.h"
#include "volume.h"

namespace fat {

struct FileInfo {
  std::uint32_t size = 0;
  bool directory = false;
  bool readOnly = false;
};

class FileSystem {
 public:
  // Mounts the volume in sector 0, or else in the MBR's first partition.
  Error mount(BlockDevice& device);
  // Writes what is buffered and forgets the device.
  Error unmount();
  bool mounted() const { return mounted_; }
  // Writes everything buffered: FAT sector (all copies), FSInfo, entries, file data.
  Error flush();

  FatType type() const { return volume_.geometry.type; }
  // Where the mounted volume lies and how it is laid out.
  const Geometry& geometry() const { return volume_.geometry; }
  std::uint32_t clusterBytes() const { return volume_.geometry.clusterBytes(); }
  std::uint32_t clusterCount() const { return volume_.geometry.clusterCount; }
  // Counts free clusters by reading the whole FAT.
  Error freeClusters(std::uint32_t& out);

  Error changeDirectory(std::string_view path);
  Error stat(std::string_view path, FileInfo& out);
  // `file` must not be open.
  Error open(File& file, std::string_view path, OpenMode mode);
  // Renames a file, replacing (and freeing) a file already called `to`. Directories are not
  // renamed.
  Error rename(std::string_view from, std::string_view to);
  // Removes a file and frees its clusters.
  Error remove(std::string_view path);

  // Where new and written entries get their time stamps; 1980-01-01 00:00 without one.
  void setClock(DosTime (*clock)()) { clock_ = clock; }

 private:
  friend class File;

  // The directory that holds the last component of `path`, and that component; `leaf` is
  // empty when the path names a directory by "/", "." or "..".
  Error splitPath(std::string_view path, std::uint32_t& directory, std::string_view& leaf);
  Error enter(std::uint32_t directory, std::string_view component, std::uint32_t& out);
  // Finds the file named by `path`; IsADirectory when it is a directory.
  Error findFile(std::string_view path, std::uint32_t& directory, FoundEntry& out);
  Error truncate(std::uint32_t directory, const FoundEntry& entry);
  // Frees the clusters of a file whose entry in `directory` is gone or no longer names them,
  // unless its chain is unsound or another entry there names it.
  Error release(std::uint32_t directory, const FoundEntry& entry, const FoundEntry* kept);
  DosTime now() const;

  Volume volume_;
  bool mounted_ = false;
  std::uint32_t current_ = 0;  // current directory's first cluster
  DosTime (*clock_)() = nullptr;
};

}  // namespace fat
