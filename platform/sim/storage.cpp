#include "storage.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include "fat/timestamps.h"
#include "clock_date.h"
#include "program_path.h"

namespace sim {

namespace {
Storage* servingStorage = nullptr;
}

// Drops a device without writing what its volume still buffers.
void Storage::forget(Device& device) {
  device.name = nullptr;
  device.volume = fat::FileSystem{};
  device.blocks.reset();
}

Storage* Storage::serving() { return servingStorage; }

// The handheld's own reading: the ARM7's hand-off and the ARM9's time count since, through the
// console's bus.
fat::DosTime Storage::cardDate() {
  if (!servingStorage) return fat::kEarliestDosTime;
  return ds::hw::cardDate();
}

Storage::~Storage() { endProgram(); }

void Storage::setFatCard(std::filesystem::path image, bool writeProtected) { fat_ = Card{std::move(image), writeProtected}; }
void Storage::setSdCard(std::filesystem::path image, bool writeProtected) { sd_ = Card{std::move(image), writeProtected}; }

bool Storage::mountCard(const char* name, const Card& card) {
  Device& device = devices_[deviceCount_];
  device.name = name;
  fat::BlockDevice* sectors = card.sectors;
  if (!sectors) {
    device.blocks.emplace(card.image.string(), card.writeProtected);
    if (device.blocks->isOpen()) sectors = &*device.blocks;
  }
  device.volume.setClock(&Storage::cardDate);
  if (!sectors || device.volume.mount(*sectors) != fat::Error::None ||
      !calls_.addDevice(name, device.volume)) {
    forget(device);
    return false;
  }
  ++deviceCount_;
  return true;
}

// The handheld's rule for the program's path (program_path.h), so that a path leads to the
// same folder on both: a path with a ".." in it, or one that names no program, leaves the root.
void Storage::chooseCurrentDirectory() {
  const std::string_view path = programPath_;
  const auto colon = path.find(':');
  if (colon != std::string_view::npos) {
    const std::string device(path.substr(0, colon));
    storage::DirectoryPath directory;
    if (storage::programDirectory(path, device, directory)) {
      const std::string where = device + ":" + std::string(directory.view());
      if (calls_.changeDirectory(where.c_str()) == 0) return;
    }
  }
  char root[16];
  std::snprintf(root, sizeof root, "%s:/", devices_[0].name);
  calls_.changeDirectory(root);
}

bool Storage::mount() {
  dropAll();
  if (dsiMode_ && sd_) mountCard("sd", *sd_);
  if (fat_) mountCard("fat", *fat_);
  if (deviceCount_ == 0) return false;
  chooseCurrentDirectory();
  servingStorage = this;
  return true;
}

void Storage::endProgram() { dropAll(); }

void Storage::dropAll() {
  if (servingStorage == this) servingStorage = nullptr;
  dropStreams();
  calls_.abandon();
  calls_.removeDevices();
  // Nothing buffered in the volumes is written: the card keeps what had reached it.
  for (Device& d : devices_) forget(d);
  deviceCount_ = 0;
}

std::vector<std::string> Storage::mounted() const {
  std::vector<std::string> names;
  for (int d = 0; d < deviceCount_; ++d) names.push_back(devices_[d].name);
  return names;
}

}  // namespace sim
