/*
 * Keys are polled once per vertical blank; A and B pressed in the same frame count as B.
 */
#include "confirm.h"

#include <cstdint>

#include "ds.h"

bool confirmedWithA() {
  do {
    ds::swiWaitForVBlank();
    ds::scanKeys();
  } while (ds::keysHeld() != 0);
  for (;;) {
    ds::swiWaitForVBlank();
    ds::scanKeys();
    const std::uint16_t down = ds::keysDown();
    if (down & ds::KEY_B) return false;
    if (down & ds::KEY_A) return true;
  }
}
