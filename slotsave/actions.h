// What the menu's entries do, each on the top screen from kActionRow down, each ending with a
// line for slotsave.log.
#pragma once

#include "activity_log.h"
#include "backup_memory.h"
#include "identify.h"
#include "mapstream.h"

// The top screen's rows below the cartridge's description.
inline constexpr int kActionRow = kLastCartridgeRow + 2;

// Blanks the rows an action writes on.
void clearActionRows(mapstream& top);

// "Back up the save": the save of `kind` read twice and compared, then stored as CODE.sav under
// the never-replace rule. `chip` is what answered on the SRAM window (unused for an EEPROM).
// `kindText` names kind and chip for the log; it must outlive the entry.
LogEntry backUpSave(mapstream& top, const Cartridge& cart, SaveKind kind, const FoundMemory& chip,
                    const char* kindText);

// "Copy the game": the ROM at its real size into CODE.gba.
LogEntry copyGame(mapstream& top, const Cartridge& cart);

// The chip checks a picked kind allows: the flash ID (and its size), or the SRAM write probe, each
// under `window`, which must be held (backup_memory.h). False, with the reason on the screen from
// `row`, when the chip is not of the kind or the probe stopped.
bool checkChipFor(mapstream& top, int row, SaveKind kind, HeldWindow& window, FoundMemory& chip);
// The same, holding the window itself.
bool checkChipFor(mapstream& top, int row, SaveKind kind, FoundMemory& chip);
