// The console's storage, backed by host directories: "fat" (the flash cartridge's card) and "sd"
// (the console's own SD card, which exists only in DSi mode). Either may be absent.
//
// Mounting makes the current directory of the program's file calls the directory of the
// program's own path when that path starts with a mounted device's name ("fat:/games/x.nds" ->
// <fat directory>/games), else the root of the first device mounted. The simulator's current
// directory is the host process's; the console puts the old one back when it is destroyed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Storage {
 public:
  Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage();

  void setFatDirectory(std::filesystem::path directory) { fat_ = std::move(directory); }
  void setSdDirectory(std::filesystem::path directory) { sd_ = std::move(directory); }
  void setDsiMode(bool on) { dsiMode_ = on; }
  void setProgramPath(std::string path) { programPath_ = std::move(path); }

  // What the program's fatInitDefault does: false when nothing could be mounted.
  bool mount();

  struct Device {
    std::string name;  // "sd" or "fat"
    std::filesystem::path root;
  };
  const std::vector<Device>& mounted() const { return mounted_; }
  // The host directory the program's relative file names land in, once mounted.
  const std::optional<std::filesystem::path>& currentDirectory() const { return current_; }

 private:
  std::optional<std::filesystem::path> programDirectory() const;

  std::optional<std::filesystem::path> fat_;
  std::optional<std::filesystem::path> sd_;
  bool dsiMode_ = false;
  std::string programPath_ = "fat:/slotcopy.nds";

  std::vector<Device> mounted_;
  std::optional<std::filesystem::path> current_;
  std::optional<std::filesystem::path> hostDirectoryBefore_;
};

}  // namespace sim
