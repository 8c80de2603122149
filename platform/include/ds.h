// Everything the program may touch of the console.
#pragma once

#include "ds/bios.h"
#include "ds/clock.h"
#include "ds/input.h"
#include "ds/memory.h"
#include "ds/mmio.h"
#include "ds/registers.h"
#include "ds/storage.h"
#include "ds/system.h"
#include "ds/video.h"
