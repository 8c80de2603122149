// Storage on the handheld: the flash cartridge's card through the driver its loader patched in.
//
// The console's own SD card ("sd", DSi mode) has no driver here and is not offered, so only a
// program path on "fat" leads anywhere. The current directory of the file calls becomes the
// directory of that path when the loader passes one (loader_args.h) and the card has it; in
// every other case it stays the card's root.
#include <cstring>

#include "card.h"
#include "clock_date.h"
#include "dldi_device.h"
#include "ds/mmio.h"
#include "ds/storage.h"
#include "loader_args.h"

namespace ds {

namespace {

// The command line is ordinary memory of the loader's; loader_args.cpp has checked that it
// lies in main RAM.
const char* mainRam(std::uint32_t address, std::uint32_t) { return reinterpret_cast<const char*>(address); }

hw::LoaderArgs readLoaderArgs() {
  std::uint32_t words[7];
  static_assert(sizeof words == sizeof(hw::LoaderArgs));
  for (std::size_t i = 0; i < 7; ++i) words[i] = mmio::read32(hw::kLoaderArgsAddress + 4 * i);
  hw::LoaderArgs block;
  std::memcpy(&block, words, sizeof block);
  return block;
}

void enterProgramDirectory(fat::FileSystem& card) {
  // Copied out of the loader's memory before anything else can reuse it.
  static hw::DirectoryPath directory;
  if (!hw::programDirectory(hw::programPath(readLoaderArgs(), mainRam), "fat", directory)) return;
  // On failure the current directory is left as it was: the root.
  (void)card.changeDirectory(directory.view());
}

}  // namespace

bool fatInitDefault() {
  static hw::DldiDevice card(hw::dldi_area);
  if (!card.start()) return false;
  hw::cardVolume().setClock(&hw::cardDate);
  if (hw::cardVolume().mount(card) != fat::Error::None) return false;
  hw::fileCalls().removeDevices();
  if (!hw::fileCalls().addDevice("fat", hw::cardVolume())) return false;
  enterProgramDirectory(hw::cardVolume());
  return true;
}

}  // namespace ds
