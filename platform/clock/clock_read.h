// The ARM7's read of the real-time clock at start-up (arm7/start.S calls it), which leaves the
// reading for the ARM9 in the hand-off (clock_handoff.h). The simulated console runs the same
// code on its ARM7 side, against its clock chip.
#pragma once

extern "C" void read_clock();
