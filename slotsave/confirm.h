// A question the owner answers with A (go on) or B (back).
#pragma once

// All keys up first, so that an A still held from a menu is no answer; then A or B, freshly
// pressed. True for A.
bool confirmedWithA();
