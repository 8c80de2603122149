#include "storage.h"

#include <fcntl.h>

#include <cerrno>

namespace sim {

namespace {
Storage* servingStorage = nullptr;
}

Storage* Storage::serving() { return servingStorage; }

Storage::~Storage() { endProgram(); }

void Storage::setFatCard(std::filesystem::path image, bool writeProtected) { fat_ = Card{std::move(image), writeProtected}; }
void Storage::setSdCard(std::filesystem::path image, bool writeProtected) { sd_ = Card{std::move(image), writeProtected}; }

bool Storage::mountCard(const char* name, const Card& card) {
  Device device{name, std::make_unique<fat::ImageFileDevice>(card.image.string(), card.writeProtected),
                std::make_unique<fat::FileSystem>()};
  if (!device.blocks->isOpen() || device.volume->mount(*device.blocks) != fat::Error::None) return false;
  if (!calls_.addDevice(name, *device.volume)) return false;
  devices_.push_back(std::move(device));
  return true;
}

void Storage::chooseCurrentDirectory() {
  const auto colon = programPath_.find(':');
  if (colon != std::string::npos) {
    const auto slash = programPath_.find_last_of('/');
    const std::string directory =
        slash != std::string::npos && slash > colon ? programPath_.substr(0, slash + 1) : programPath_.substr(0, colon + 1) + "/";
    if (calls_.changeDirectory(directory.c_str()) == 0) return;
  }
  calls_.changeDirectory((devices_.front().name + ":/").c_str());
}

bool Storage::mount() {
  dropAll();
  if (dsiMode_ && sd_) mountCard("sd", *sd_);
  if (fat_) mountCard("fat", *fat_);
  if (devices_.empty()) return false;
  chooseCurrentDirectory();
  servingStorage = this;
  return true;
}

void Storage::endProgram() { dropAll(); }

void Storage::dropAll() {
  if (servingStorage == this) servingStorage = nullptr;
  for (Stream& s : streams_) {
    if (s.file == nullptr) continue;
    // The C library's FILE is freed; whatever it still buffers goes nowhere.
    s.dropped = true;
    std::FILE* file = s.file;
    s.file = nullptr;
    std::fclose(file);
    s = Stream{};
  }
  calls_.abandon();
  calls_.removeDevices();
  // Nothing buffered in the volumes is written: the card keeps what had reached it.
  devices_.clear();
}

std::vector<std::string> Storage::mounted() const {
  std::vector<std::string> names;
  for (const Device& d : devices_) names.push_back(d.name);
  return names;
}

}  // namespace sim
