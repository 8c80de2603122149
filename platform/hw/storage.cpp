// Storage on the handheld: the flash cartridge's card through the driver its loader patched in.
//
// The console's own SD card ("sd", DSi mode) has no driver here and is not offered. The
// program's own path is not known either (loaders pass it in a memory area no document here
// describes), so the current directory is the card's root.
#include "card.h"
#include "dldi_device.h"
#include "ds/storage.h"

namespace ds {

bool fatInitDefault() {
  static hw::DldiDevice card(hw::dldi_area);
  if (!card.start()) return false;
  if (hw::cardVolume().mount(card) != fat::Error::None) return false;
  hw::fileCalls().removeDevices();
  return hw::fileCalls().addDevice("fat", hw::cardVolume());
}

}  // namespace ds
