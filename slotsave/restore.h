// Putting CODE.sav back onto the cartridge: the size check, the chip checked, the save read
// twice, nothing done when it already holds the file, the backup made under the never-replace
// rule, the deliberate confirmation, the write and the verify, each told on the top screen.
#pragma once

#include "activity_log.h"
#include "backup_memory.h"
#include "identify.h"
#include "mapstream.h"

// Everything after the pick, on `top` from kActionRow down. Writes to the cartridge only once
// its memory is known and backed up, and the owner has pressed A for it. EEPROM kinds are refused.
LogEntry restoreSave(mapstream& top, const Cartridge& cart, SaveKind kind, const char* kindText);
