// The flash cartridge's card ("fat"): one volume, mounted by fatInitDefault and reached by the
// C library's file calls.
#pragma once

#include "fat/file_system.h"

namespace ds::hw {

fat::FileSystem& cardVolume();

// The card's volume once it is mounted, else nullptr.
inline fat::FileSystem* mountedCard() { return cardVolume().mounted() ? &cardVolume() : nullptr; }

}  // namespace ds::hw
