// Storage on the console: the devices its Storage offers, backed by host directories.
#include "console.h"
#include "ds/storage.h"

namespace ds {

bool fatInitDefault() { return sim::Console::current().storage().mount(); }

}  // namespace ds
