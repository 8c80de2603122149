// Storage on the handheld: the flash cartridge's card through the driver its loader patched in.
//
// The console's own SD card ("sd", DSi mode) has no driver here and is not offered, so only a
// program path on "fat" leads anywhere. The current directory of the file calls becomes the
// directory of that path (program_path.h) when the loader passes one (loader_args.h) and the
// card has it; in every other case it stays the card's root.
#include "card.h"
#include "clock_date.h"
#include "dldi_device.h"
#include "ds/storage.h"
#include "loader_args.h"
#include "program_path.h"

namespace ds {

namespace {

void enterProgramDirectory(fat::FileSystem& card) {
  static storage::DirectoryPath directory;
  if (!storage::programDirectory(hw::keptProgramPath().view(), "fat", directory)) return;
  // On failure the current directory is left as it was: the root.
  (void)card.changeDirectory(directory.view());
}

}  // namespace

namespace hw {
// The card's driver calls, counted (dldi_device.h); a debugger finds them by this name.
extern "C" {
const DriverCounts* card_driver_counts = nullptr;
}
}  // namespace hw

bool fatInitDefault() {
  static hw::DldiDevice card(hw::dldi_area);
  hw::card_driver_counts = &card.counts();
  if (!card.start()) return false;
  hw::cardVolume().setClock(&hw::cardDate);
  if (hw::cardVolume().mount(card) != fat::Error::None) return false;
  card.setDataStart(hw::cardVolume().geometry().dataStart);
  hw::fileCalls().removeDevices();
  if (!hw::fileCalls().addDevice("fat", hw::cardVolume())) return false;
  enterProgramDirectory(hw::cardVolume());
  return true;
}

}  // namespace ds
