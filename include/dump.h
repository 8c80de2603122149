// Copying the GBA cartridge's memory into save.sav: the top screen names the file, waits for A,
// and says how the copy ended; nothing moves on it while the copy runs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mapstream.h"

// The kinds of cartridge memory the program can copy.
enum SaveType : uint8_t {
  ST_SRAM32K = 0,    // the SRAM window: 65,536 bytes
  ST_FLASH64K = 1,   // flash bank 0: 65,536 bytes
  ST_FLASH128K = 2,  // flash banks 0 and 1: 131,072 bytes
  ST_EEPROM512 = 3,  // not readable here: an empty file
  ST_EEPROM8K = 4,   // not readable here: an empty file
  ST_ROM = 5,        // the whole ROM window: 33,554,432 bytes
};

// How a copy into the file went.
enum class DumpResult : uint8_t {
  DONE,
  NO_FILE,        // save.sav could not be created or replaced
  OUT_OF_MEMORY,  // no buffer for the copy
  WRITE_FAILED,   // the file did not take every byte (a full card)
};

// Prints the progress lines on `s` (rows 1, 4, 5 and 6), waits for A, and copies the memory of
// kind `st` into save.sav. An existing save.sav is replaced only by a complete copy.
void dump_save(mapstream& s, SaveType st);

// Copies flash bank 0, and bank 1 too for ST_FLASH128K, into the open file.
DumpResult dump_flash(FILE* save, SaveType st);

// Sends the flash bank-select command. On plain SRAM/FRAM, which takes the command's writes
// as data, the three bytes they overwrite are put back.
void switch_bank(uint8_t bank);

// Returns as soon as A is down, at once if it is held already.
void waitForA();
