// Putting save.sav back onto the cartridge: the size check, the chip found, the backup, the
// deliberate confirmation, the write and the verify, each told on the top screen.
#pragma once

#include "backup_memory.h"
#include "mapstream.h"

// The file it restores, in the program's own directory.
inline constexpr const char* kRestoreName = "save.sav";

// Whether save.sav is there to be read.
bool saveFileExists();

// Everything after the menu's pick, on `log` from row 1 down. Writes to the cartridge only once
// its memory is known and backed up, and the user has pressed A for it.
void restore_save(mapstream& log, RestoreKind kind);
