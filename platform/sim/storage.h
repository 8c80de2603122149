// The console's storage: the flash cartridge's card ("fat") and the console's own SD card ("sd",
// DSi mode only), each a FAT disk image on the host, run by the same FAT code and file-call
// rules as the handheld's card. Either may be absent.
//
// Mounting makes the current directory the directory of the program's own path when that path
// starts with a mounted device's name and the directory exists ("fat:/games/x.nds" ->
// fat:/games), else the root of the first device mounted. The path is read as the handheld
// reads the loader's (program_path.h): one with a ".." in it leads nowhere but the root.
//
// The program's fopen, rename and remove reach the storage that serves it: every program linked
// with the console is linked with --wrap for them (see file_streams.cpp). A storage serves the
// program from its mount until endProgram() or its destruction; otherwise the calls are the
// host's own. Streams the program leaves open then are dropped without writing anything more:
// the card keeps exactly what had reached it, as a DS switched off mid-write.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fat/file_system.h"
#include "clock.h"
#include "fat/image_file_device.h"
#include "file_calls.h"

namespace sim {

class Storage {
 public:
  Storage() = default;
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage();

  // A card's image file, with or without a partition table. A write-protected card refuses
  // every write.
  void setFatCard(std::filesystem::path image, bool writeProtected = false);
  void setSdCard(std::filesystem::path image, bool writeProtected = false);
  // A card held elsewhere (in memory), which must outlive the storage's mount.
  void setFatCard(fat::BlockDevice& card) { fat_ = Card{{}, false, &card}; }
  void setSdCard(fat::BlockDevice& card) { sd_ = Card{{}, false, &card}; }
  void setDsiMode(bool on) { dsiMode_ = on; }
  void setProgramPath(std::string path) { programPath_ = std::move(path); }

  // What the program's fatInitDefault does: false when nothing could be mounted.
  bool mount();
  // The program is over: its open files are dropped unwritten, its calls go back to the host.
  void endProgram();

  // Names of the devices mounted, in the order mounted.
  std::vector<std::string> mounted() const;
  storage::FileCalls& calls() { return calls_; }

  // The storage the program's file calls reach now, if any.
  static Storage* serving();
  // fopen on the card: a stream of the C library backed by the file calls.
  std::FILE* openStream(const char* path, const char* mode);

 private:
  struct Card {
    std::filesystem::path image;
    bool writeProtected = false;
    fat::BlockDevice* sectors = nullptr;  // when not an image file
  };
  // Held in place, not on the heap: mounting runs as the program, whose heap is the console's.
  struct Device {
    const char* name = nullptr;
    std::optional<fat::ImageFileDevice> blocks;
    fat::FileSystem volume;
  };
  // One open stream: the C library's FILE and the file-call handle behind it.
  struct Stream {
    Storage* owner = nullptr;
    std::FILE* file = nullptr;
    int handle = -1;
    bool dropped = false;  // its owner is gone: nothing more reaches the card
  };
  friend struct StreamCalls;

  bool mountCard(const char* name, const Card& card);
  // The date FAT stamps: the handheld's, read through the console (clock/clock_date.h).
  static fat::DosTime cardDate();
  void chooseCurrentDirectory();
  void dropAll();
  void dropStreams();
  static void forget(Device& device);

  std::optional<Card> fat_;
  std::optional<Card> sd_;
  bool dsiMode_ = false;
  std::string programPath_ = "fat:/slotcopy.nds";

  Device devices_[storage::FileCalls::kMaxDevices];
  int deviceCount_ = 0;
  storage::FileCalls calls_;
  Stream streams_[storage::FileCalls::kMaxFiles];
};

}  // namespace sim
