// What the files a dump leaves say about themselves: the ROM's header, how much of the ROM
// window is real ROM, the save kind the game's library declares, and the save's own evidence.
// Pure functions over bytes, so that they can be judged from a mapped file or a test's buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gba/save_trailer.h"

namespace inspect {

using Bytes = std::span<const std::uint8_t>;

enum class SaveType { Sram, Flash64K, Flash128K, Eeprom, Unknown };
std::string_view nameOf(SaveType type);

struct RomHeader {
  std::string title;     // 12 bytes at 0xA0
  std::string gameCode;  // 4 at 0xAC
  std::string maker;     // 2 at 0xB0
  unsigned version = 0;  // at 0xBC
  bool ok = false;       // fixed byte and complement check both hold
};

// Text fields lose trailing NULs and spaces; bytes that are not printable ASCII show as '?'.
// A file too short to hold the header gives what it has, and ok = false.
RomHeader readHeader(Bytes rom);

// Bytes of real ROM at the start of a ROM-window dump; 0 for an empty slot. On an EEPROM
// cartridge the chip shows in the window too (gba/rom_size.h).
std::uint64_t realRomSize(Bytes rom, bool eepromCartridge = false);

struct SaveDeclaration {
  SaveType type = SaveType::Unknown;
  std::optional<std::string> string;  // as found, with its version digits: "FLASH1M_V103"
};

// The first save-library string at a 4-byte-aligned offset.
SaveDeclaration findSaveDeclaration(Bytes rom);

struct RomFacts {
  std::uint64_t size = 0;
  RomHeader header;
  std::uint64_t romSize = 0;
  bool emptySlot = false;
  SaveDeclaration save;
};

RomFacts judgeRom(Bytes rom);

// Sizes a save can have: the ones emulators use, which include the program's 64 KiB and
// 128 KiB dumps.
bool isSaveSize(std::uint64_t bytes);

// A file up to this many bytes past a save size is that save and an emulator's trailer.
inline constexpr std::uint64_t kLargestTrailer = gba::kLargestSaveTrailer;

// The save's own bytes in a file of `bytes`: all of them for a save size, the save size below
// them when a trailer follows it; none for any other size.
std::optional<std::uint64_t> saveBytesOf(std::uint64_t bytes);

struct SaveFacts {
  std::uint64_t size = 0;     // the file's
  std::uint64_t trailer = 0;  // bytes after the save, judged no further
  bool blank = false;        // all 0xFF or all 0x00
  bool halvesEqual = false;  // a 64 KiB dump whose 32 KiB halves match: a mirrored 32 KiB chip
  bool banksEqual = false;   // a 128 KiB dump whose 64 KiB banks match: no bank switch happened
  // The size of the .sav an emulator expects; none when no emulator save can be made from this
  // file (the ROM declares EEPROM, which this dump cannot be).
  std::optional<std::uint64_t> emulatorSize;

  std::uint64_t saveSize() const { return size - trailer; }
};

// `rom` (if any) decides the emulator size by its declared kind. A trailer (saveBytesOf) is left
// out of every judgement.
SaveFacts judgeSave(Bytes save, const RomFacts* rom);

}  // namespace inspect
