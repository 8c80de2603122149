// A consistency check of a FAT volume, for the runner to tell a person when a run left a card
// damaged: every copy of the FAT alike, every chain inside the volume and ended, no cluster in
// two chains, each file's chain as long as its size needs, no cluster in use that no file or
// directory owns. What a PC's checker would complain about on a volume our code wrote.
#pragma once

#include <string>
#include <vector>

#include "fat/block_device.h"

namespace sim {

// What is wrong with the volume on `device`, one line each; empty when it is sound.
std::vector<std::string> checkVolume(fat::BlockDevice& device);

}  // namespace sim
