// The size of a GBA game's EEPROM, by its game code. The ROM's EEPROM_V string does not say which
// of the two sizes the chip is, and no probe tells them apart without risking the save, so it
// comes from this list or from the owner ("Pick the save kind").
#pragma once

#include <optional>

#include "backup_memory.h"

// Eeprom512 or Eeprom8K for a game listed, none for any other.
std::optional<SaveKind> eepromKindOf(const char* gameCode);
