// The PC side of the FAT tests: a temporary directory, disk images made by mkfs.fat, files put
// in and read out with mtools, and fsck.fat's verdict.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fattest {

using Bytes = std::vector<std::uint8_t>;

struct ToolResult {
  int status = -1;     // exit status; -1 when the tool did not exit normally
  std::string output;  // stdout and stderr together
};

// Runs a tool with a fixed argument list, no shell and no input.
ToolResult runTool(const std::vector<std::string>& argv);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // A new file name in the directory each time.
  std::string unique(const std::string& stem) { return file(stem + "-" + std::to_string(counter_++)); }

 private:
  std::filesystem::path path_;
  int counter_ = 0;
};

// Bytes that differ from file to file and from offset to offset.
Bytes pattern(std::size_t size, std::uint32_t seed);

Bytes readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const Bytes& data);

// A volume made by mkfs.fat. `image` is the file our code opens; with `partitioned` the FAT
// volume sits in the first partition behind an MBR, and the tools work on a copy of it
// (volumeFile()) that sync() brings up to date.
struct VolumeSpec {
  const char* name;
  int fatBits;
  int sectorsPerCluster;
  int kibibytes;
  bool partitioned = false;
  int rootEntries = 0;  // 0: mkfs.fat's choice
  bool wholeDiskMbr = false;  // mkfs.fat's --mbr: a partition table inside the boot sector itself
};

class Volume {
 public:
  Volume(TempDir& dir, const VolumeSpec& spec);
  const std::string& image() const { return image_; }

  // Tools operate on the plain volume: copies it out of (toTools) or back into (fromTools)
  // the partitioned image; nothing to do for a partition-less one.
  void toTools();
  void fromTools();

  // mtools and fsck.fat, on the plain volume. Paths inside the image start with "::".
  void put(const std::string& path, const Bytes& data);
  void makeDirectory(const std::string& path);
  void erase(const std::string& path);
  // The file's bytes; empty with `found` false when mtools cannot read it.
  Bytes get(const std::string& path, bool* found = nullptr);
  std::string list(const std::string& path);
  // fsck.fat -n's report; `clean` when it found nothing to fix.
  std::string check(bool& clean);

 private:
  TempDir& dir_;
  std::string image_;
  std::string volume_;
  bool partitioned_;
  std::uint64_t partitionOffset_ = 0;
  std::uint64_t partitionBytes_ = 0;
};

}  // namespace fattest
