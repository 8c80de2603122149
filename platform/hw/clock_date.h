// The date the files written on the card carry: the real-time clock as the ARM7 read it at
// start-up (arm7/clock_handoff.h).
#pragma once

#include "fat/volume.h"

namespace ds::hw {

// 1980-01-01 00:00:00 when the ARM7 left no reading, or one that is no date.
fat::DosTime cardDate();

}  // namespace ds::hw
