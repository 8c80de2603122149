// The program's use of a card, run on arbitrary bytes taken as a card: mount, write save.tmp,
// close it, rename it over save.sav, and remove save.tmp when a step failed. Shared by the
// fuzz target and the host test that replays the inputs kept in fuzz/regressions.
//
// The input is the card's first sectors; the card reads as zeros past them. Bytes after the
// last whole sector are options: the first four (little-endian) give the size the card
// reports, in sectors (without them, or 0: the card cannot tell, as on the DS), the fifth
// picks the size of the save written, the sixth and seventh (little-endian) are the sector
// writes the card takes before its power goes (without them, or 0xFFFF: it stays on).
//
// After a cut the card is mounted again, as the next run would: on a card that was sound
// before, save.sav must read as before or as the new save, whole, no cluster may have two
// owners or an owner the FAT calls free, and the card check (sim/card_check.h) may find
// lost clusters but nothing worse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fatfuzz {

struct Outcome {
  bool mounted = false;
  bool saved = false;  // every step succeeded and save.sav read back as written
  bool cut = false;    // the power went before the run's last write
  std::string fault;   // empty unless the file system misbehaved
};

Outcome runProgramSequence(const std::uint8_t* data, std::size_t size);

}  // namespace fatfuzz
