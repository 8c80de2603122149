// Storage on the console: the cards its Storage offers, FAT disk images on the host.
#include "console.h"
#include "ds/storage.h"

namespace ds {

bool fatInitDefault() { return sim::Console::current().storage().mount(); }

}  // namespace ds
