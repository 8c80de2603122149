// What the cartridge holds on its SRAM window, found before anything is read or written there,
// and the commands that reach a flash chip (gba/flash.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gba/flash.h"

// The kinds of save an owner can pick, in the menu's order.
enum class SaveKind : std::uint8_t { Sram, Flash64K, Flash128K, Eeprom512, Eeprom8K };
inline constexpr SaveKind kSaveKinds[] = {SaveKind::Sram, SaveKind::Flash64K, SaveKind::Flash128K,
                                          SaveKind::Eeprom512, SaveKind::Eeprom8K};

// "128Kbyte Flash": the menu's and the screen's name.
const char* kindName(SaveKind kind);
// The size of the .sav emulators take for the kind.
std::size_t kindBytes(SaveKind kind);
inline bool isFlash(SaveKind kind) { return kind == SaveKind::Flash64K || kind == SaveKind::Flash128K; }
inline bool isEeprom(SaveKind kind) { return kind == SaveKind::Eeprom512 || kind == SaveKind::Eeprom8K; }

struct FoundMemory {
  enum class Verdict : std::uint8_t {
    Sram,          // takes plain writes: SRAM or FRAM
    Flash,         // a known flash chip
    NotSram,       // memory that ignores plain writes
    NoFlash,       // no chip answers the ID command
    UnknownFlash,  // a chip answered with an ID not known here
  };
  Verdict verdict;
  std::size_t bytes = 0;  // what the chip holds: SRAM 32 or 64 KiB, flash 64 or 128 KiB
  const gba::flash::Chip* flash = nullptr;
  std::uint8_t maker = 0;  // the ID read, for a flash probe
  std::uint8_t device = 0;
};

// "Sanyo 128KB flash", for the screen.
struct ChipName {
  char text[24];
};
ChipName chipName(const gba::flash::Chip& chip);

// Probes the window. Every byte a probe writes into plain memory is put back: an SRAM or FRAM
// save is left exactly as found.
FoundMemory probeSram();
FoundMemory identifyFlash();

// Flash commands, each a byte store in the SRAM window in the order the chip expects.
void flashCommand(std::uint8_t command);  // AA>5555 55>2AAA command>5555
void selectFlashBank(std::uint8_t bank);  // a 128 KiB chip's bank select
void eraseFlashSector(std::size_t offset);
void programFlashByte(std::size_t offset, std::uint8_t value);
void terminateFlash();  // Macronix, after a time-out
