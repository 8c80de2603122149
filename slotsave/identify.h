// What is in the GBA slot, found before any menu with no input from the owner: the header, the
// ROM's real size, the save kind the ROM names (the save library's ID string, the ROM searched
// once up to its end and no further than the first string), the kind the game table gives for its
// code, and what answers on the SRAM window. Only the kind the ROM names is probed (when it names
// none, flash and then SRAM), each probe under a held window (backup_memory.h); where the ROM and
// the table agree on SRAM, nothing is written at all.
#pragma once

#include <cstdint>
#include <optional>

#include "backup_memory.h"
#include "gba/header.h"
#include "gba/save_kinds.h"
#include "gba/save_string.h"
#include "mapstream.h"

struct Cartridge {
  enum class Finding : std::uint8_t {
    NoCartridge,     // no header that passes its checks: nothing else was touched
    Confirmed,       // the chip is what the ROM names (or, when it names none, what answered)
    EepromByCode,    // EEPROM, its size from the game code
    EepromUnknown,   // EEPROM, size not known: the owner picks it
    NoneFound,       // the ROM names no kind and nothing answers
    Disagree,        // the ROM names a kind the chip is not
    UnknownFlash,    // a flash chip with an ID not known here
    Unprobed,        // the probe stopped (`stop` says why): nothing is known of the chip
  };
  Finding finding = Finding::NoCartridge;
  gba::Header header;
  std::uint32_t romBytes = 0;
  std::uint32_t romReadable = 0;  // of romBytes, what the slot shows: all but an EEPROM's 256 bytes
  gba::SaveString declared;
  std::optional<gba::GameSave> listed;  // what the game table gives for the code
  FoundMemory chip{FoundMemory::Verdict::NoFlash};  // what the probe found
  ProbeStop stop;
  std::optional<SaveKind> kind;  // what "Back up the save" reads, when known
  const char* fileCode = "";     // the name the files take (save_file.h)
};

Cartridge identifyCartridge();

// Rows 0 to kLastCartridgeRow of the top screen, ending with a line that says what to do next.
inline constexpr int kLastCartridgeRow = 7;
void showCartridge(mapstream& top, const Cartridge& cart);

// The kind a ROM's ID string names, when it names one the owner could pick.
std::optional<SaveKind> declaredKind(const gba::SaveString& declared);

// The kind the game table gives, when it gives one the owner could pick (not "none", and for an
// EEPROM only with its size known).
std::optional<SaveKind> listedKind(const Cartridge& cart);
