// The flash cartridge's card ("fat"): one volume, mounted by fatInitDefault, and the file calls
// the C library's system calls reach.
#pragma once

#include "fat/file_system.h"
#include "file_calls.h"

namespace ds::hw {

fat::FileSystem& cardVolume();
storage::FileCalls& fileCalls();

}  // namespace ds::hw
