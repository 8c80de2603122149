// Storage on the handheld. No block-device driver is wired in yet, so there is nothing to mount.
#include "ds/storage.h"

namespace ds {

bool fatInitDefault() { return false; }

}  // namespace ds
