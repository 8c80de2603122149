// What the cartridge holds on its SRAM window, found before anything is written to it, and the
// commands that reach a flash chip there.
#pragma once

#include <cstddef>
#include <cstdint>

// The menu's three kinds.
enum class RestoreKind : std::uint8_t { Sram, Flash64K, Flash128K };

// A flash chip this program can write, by its ID, with its published time-outs (GBATEK).
struct FlashModel {
  std::uint8_t maker;
  std::uint8_t device;
  const char* name;  // for the top screen
  std::uint8_t banks;
  bool pageWrite;            // Atmel: 128-byte pages, no sector erase
  std::uint16_t programMs;   // one byte
  std::uint16_t eraseMs;     // one 4 KiB sector
  std::uint16_t pageMs;      // one Atmel page
  bool terminateAfterTimeOut;  // Macronix: F0>5555 before it takes another command
};

// The models known, or null.
const FlashModel* findFlashModel(std::uint8_t maker, std::uint8_t device);

struct FoundMemory {
  enum class Verdict : std::uint8_t {
    Sram,          // takes plain writes: SRAM or FRAM
    Flash,         // a known flash chip
    NotSram,       // an SRAM pick found memory that ignores plain writes
    NoFlash,       // a flash pick found no chip answering the ID command
    UnknownFlash,  // a chip answered with an ID not known here
  };
  Verdict verdict;
  std::size_t bytes = 0;  // what the chip holds: SRAM 32 or 64 KiB, flash 64 or 128 KiB
  const FlashModel* flash = nullptr;
  std::uint8_t maker = 0;  // the ID read, for a flash pick
  std::uint8_t device = 0;
};

// Probes the window for the kind picked. Every byte a probe writes into plain memory is put
// back: an SRAM or FRAM save is left exactly as found.
FoundMemory probeSram();
FoundMemory identifyFlash();

// Flash commands, each a byte store in the SRAM window in the order the chip expects.
void flashCommand(std::uint8_t command);  // AA>5555 55>2AAA command>5555
void selectFlashBank(std::uint8_t bank);  // a 128 KiB chip's bank select
void eraseFlashSector(std::size_t offset);
void programFlashByte(std::size_t offset, std::uint8_t value);
void terminateFlash();  // Macronix, after a time-out
