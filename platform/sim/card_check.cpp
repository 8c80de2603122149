#include "card_check.h"

#include <cstdint>
#include <cstring>

#include "fat/geometry.h"
#include "fat/tree.h"

namespace sim {

namespace {

class Checker {
 public:
  Checker(fat::BlockDevice& device, const fat::Geometry& g) : device_(device), g_(g) {}

  std::vector<std::string> run() {
    if (!loadFats()) return problems_;
    std::vector<fat::TreeEntry> entries;
    if (fat::Error e = fat::listTree(device_, entries); e != fat::Error::None) {
      problems_.push_back(std::string("the directory tree cannot be read: ") + fat::describe(e));
      return problems_;
    }
    owned_.assign(std::size_t{g_.clusterCount} + 2, false);
    if (g_.type == fat::FatType::Fat32) walk("the root directory", g_.rootCluster, true, 0);
    for (const fat::TreeEntry& entry : entries) walk(entry.path, entry.firstCluster, entry.directory, entry.size);
    std::uint32_t lost = 0;
    for (std::uint32_t c = 2; c < g_.clusterCount + 2; ++c) {
      const std::uint32_t value = entry(c);
      if (value != 0 && value != bad() && !owned_[c]) ++lost;
    }
    if (lost) problems_.push_back(std::to_string(lost) + " clusters are marked in use but belong to no file or directory");
    return problems_;
  }

 private:
  bool loadFats() {
    const std::size_t bytes = std::size_t{g_.fatSectors} * fat::kSectorSize;
    const unsigned bits = g_.type == fat::FatType::Fat12 ? 12 : g_.type == fat::FatType::Fat16 ? 16 : 32;
    if ((std::uint64_t{g_.clusterCount} + 2) * bits / 8 + 1 > bytes) {
      problems_.push_back("the FAT is too small for the volume's clusters");
      return false;
    }
    fat_.resize(bytes);
    std::vector<std::uint8_t> copy(bytes);
    for (std::uint32_t k = 0; k < g_.fatCopies; ++k) {
      std::uint8_t* into = k == 0 ? fat_.data() : copy.data();
      if (!device_.readSectors(g_.fatStart + (g_.firstWrittenFat + k) * g_.fatSectors, g_.fatSectors, into)) {
        problems_.push_back("the FAT cannot be read");
        return false;
      }
      if (k > 0 && std::memcmp(fat_.data(), copy.data(), bytes) != 0) {
        problems_.push_back("FAT copy " + std::to_string(k + 1) + " differs from the first");
      }
    }
    return true;
  }

  std::uint32_t entry(std::uint32_t cluster) const {
    const std::uint8_t* f = fat_.data();
    switch (g_.type) {
      case fat::FatType::Fat12: {
        const std::size_t at = cluster + cluster / 2;
        const std::uint32_t pair = f[at] | f[at + 1] << 8;
        return cluster & 1 ? pair >> 4 : pair & 0xFFF;
      }
      case fat::FatType::Fat16: return f[2 * cluster] | f[2 * cluster + 1] << 8;
      case fat::FatType::Fat32: {
        std::uint32_t v = 0;
        std::memcpy(&v, f + 4 * std::size_t{cluster}, 4);  // little-endian, like the volume
        return v & 0x0FFFFFFF;
      }
    }
    return 0;
  }
  std::uint32_t bad() const {
    return g_.type == fat::FatType::Fat12 ? 0xFF7 : g_.type == fat::FatType::Fat16 ? 0xFFF7 : 0x0FFFFFF7;
  }
  bool isEnd(std::uint32_t value) const { return value > bad(); }

  void walk(const std::string& path, std::uint32_t first, bool directory, std::uint32_t size) {
    const std::uint64_t needed = directory ? 0 : (std::uint64_t{size} + g_.clusterBytes() - 1) / g_.clusterBytes();
    if (first == 0) {
      if (directory) problems_.push_back(path + ": a directory without clusters");
      else if (needed != 0) problems_.push_back(path + ": " + std::to_string(size) + " bytes but no clusters");
      return;
    }
    std::uint64_t length = 0;
    for (std::uint32_t c = first;;) {
      if (!g_.isDataCluster(c)) {
        problems_.push_back(path + ": its chain reaches " + std::to_string(c) + ", which is no data cluster");
        return;
      }
      if (owned_[c]) {
        problems_.push_back(path + ": its chain meets cluster " + std::to_string(c) + " a second time (cross-linked or looping)");
        return;
      }
      owned_[c] = true;
      ++length;
      const std::uint32_t next = entry(c);
      if (isEnd(next)) break;
      if (next == 0) {
        problems_.push_back(path + ": its chain runs into free cluster " + std::to_string(c));
        return;
      }
      c = next;
    }
    if (!directory && length != needed) {
      problems_.push_back(path + ": " + std::to_string(size) + " bytes in a chain of " + std::to_string(length) +
                          " clusters");
    }
  }

  fat::BlockDevice& device_;
  const fat::Geometry& g_;
  std::vector<std::uint8_t> fat_;
  std::vector<bool> owned_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> checkVolume(fat::BlockDevice& device) {
  std::uint8_t scratch[fat::kSectorSize];
  fat::Geometry g;
  if (fat::Error e = fat::findVolume(device, scratch, g); e != fat::Error::None) {
    return {std::string("no FAT volume: ") + fat::describe(e)};
  }
  return Checker(device, g).run();
}

}  // namespace sim
