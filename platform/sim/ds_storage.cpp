// Storage on the console: no card devices are modelled yet, so nothing mounts.
#include "ds/storage.h"

namespace ds {

bool fatInitDefault() { return false; }

}  // namespace ds
