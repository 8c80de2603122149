// The closed list of things that make a dump suspect, each with one sentence saying what to do.
#pragma once

#include <string>
#include <vector>

#include "dump_facts.h"

namespace inspect {

struct Problem {
  std::string code;  // no-cartridge, bad-header, blank-save, save-too-small, wrong-kind, banks-equal, eeprom
  std::string message;
};

// Either fact may be missing (only --rom or only --save given).
std::vector<Problem> problemsOf(const RomFacts* rom, const SaveFacts* save);

}  // namespace inspect
