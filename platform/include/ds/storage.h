// The FAT storage behind the C library's file calls.
#pragma once

namespace ds {

// Mounts the console's own SD card ("sd", DSi mode only) and the flash cartridge's storage
// ("fat"), each one that is present. The current directory becomes the directory of the
// program's own path when that starts with a mounted device's name, else the root of the first
// device mounted. Returns false when nothing could be mounted.
bool fatInitDefault();

}  // namespace ds
