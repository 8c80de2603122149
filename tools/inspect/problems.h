// The closed list of things that make a dump suspect, each with one sentence saying what to do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dump_facts.h"

namespace inspect {

struct Problem {
  std::string code;  // no-cartridge, bad-header, blank-save, save-too-small, wrong-kind, banks-equal, eeprom
  std::string message;
  // What the owner does next because of it, for the report's last line; empty when the problem
  // leaves the next step as it would be without it.
  std::string next = {};
};

// Either fact may be missing (only --rom or only --save given).
std::vector<Problem> problemsOf(const RomFacts* rom, const SaveFacts* save);

// The problems after which the save is not the game's save as an emulator would take it: too
// small for the game's chip, blank, or one bank read twice. An emulator would load such a file
// without a word, and the game would start from nothing.
bool makesSaveWrong(const Problem& problem);

// The DS menu entry, by its text on the screen, that copies a save of this kind; empty for a kind
// no entry copies.
std::string_view menuEntryFor(SaveType type);

}  // namespace inspect
