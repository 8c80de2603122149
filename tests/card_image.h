// A simulated console's card for tests: a FAT volume made by mkfs.fat in a temporary image file,
// with files put on it and read back through our own FAT code, and fsck.fat's verdict.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "fat/file_system.h"
#include "fat/image_file_device.h"
#include "fat/tree.h"
#include "fat_tools.h"

class CardImage {
 public:
  // A fresh volume of `kibibytes` KiB (room for a 32 MiB ROM by default) and the given FAT type (12, 16 or 32).
  explicit CardImage(int kibibytes = 65536, int fatBits = 16) {
    std::string pattern = (std::filesystem::temp_directory_path() / "slotcopy-test-card-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    path_ = pattern;
    std::filesystem::remove(path_);
    std::vector<std::string> mkfs{"mkfs.fat", "-C", "-F", std::to_string(fatBits), "-n", "CARD"};
    if (fatBits == 32) mkfs.insert(mkfs.end(), {"-s", "1"});  // enough clusters for FAT32 on a small card
    mkfs.insert(mkfs.end(), {path_, std::to_string(kibibytes)});
    const fattest::ToolResult r = fattest::runTool(mkfs);
    if (r.status != 0) throw std::runtime_error("mkfs.fat failed: " + r.output);
  }
  ~CardImage() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  CardImage(const CardImage&) = delete;
  CardImage& operator=(const CardImage&) = delete;

  const std::string& path() const { return path_; }

  // Writes a file (its directory must exist); false when it does not fit.
  bool put(const std::string& name, const std::vector<std::uint8_t>& data) {
    fat::ImageFileDevice device(path_);
    fat::FileSystem volume;
    if (volume.mount(device) != fat::Error::None) return false;
    fat::File file;
    std::size_t written = 0;
    bool ok = volume.open(file, name, fat::OpenMode::Write) == fat::Error::None &&
              file.write(data.data(), data.size(), written) == fat::Error::None;
    ok = file.close() == fat::Error::None && ok;
    return volume.unmount() == fat::Error::None && ok;
  }

  bool makeDirectory(const std::string& name) {
    fat::ImageFileDevice device(path_);
    return fat::makeDirectory(device, name) == fat::Error::None;
  }

  // A file's bytes, or nothing when it is not there.
  std::optional<std::vector<std::uint8_t>> get(const std::string& name) const {
    fat::ImageFileDevice device(path_, true);
    fat::FileSystem volume;
    fat::File file;
    if (volume.mount(device) != fat::Error::None || volume.open(file, name, fat::OpenMode::Read) != fat::Error::None) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(file.size());
    std::size_t got = 0;
    if (file.read(bytes.data(), bytes.size(), got) != fat::Error::None || got != bytes.size()) return std::nullopt;
    return bytes;
  }

  // The names in a directory ("" for the root), directories included.
  std::set<std::string> names(const std::string& directory = "") const {
    fat::ImageFileDevice device(path_, true);
    std::vector<fat::TreeEntry> tree;
    std::set<std::string> out;
    if (fat::listTree(device, tree) != fat::Error::None) return {"<unreadable>"};
    const std::string prefix = directory.empty() ? "" : directory + "/";
    for (const fat::TreeEntry& e : tree) {
      if (e.path.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = e.path.substr(prefix.size());
      if (rest.find('/') == std::string::npos) out.insert(rest);
    }
    return out;
  }

  // fsck.fat -n's report; empty when it found nothing to fix.
  std::string damage() const {
    const fattest::ToolResult r = fattest::runTool({"fsck.fat", "-n", path_});
    return r.status == 0 ? std::string() : r.output;
  }

 private:
  std::string path_;
};
