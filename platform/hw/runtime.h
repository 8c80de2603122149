// The pieces of the handheld start-up written in C++, called in this order before `main`.
#pragma once

namespace ds::hw {

// Leaves both display engines off and their palettes, banks A and C and all bank mappings
// cleared, whatever the loader showed before.
void resetVideo();

// Installs the interrupt handler the BIOS's vertical-blank wait relies on and enables the
// vertical-blank interrupt, and only it.
void enableVBlankInterrupt();

}  // namespace ds::hw
