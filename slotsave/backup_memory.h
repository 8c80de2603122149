// What the cartridge holds on its SRAM window, found before anything is read or written there,
// and the commands that reach a flash chip (gba/flash.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gba/flash.h"
#include "mapstream.h"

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
  std::size_t bytes = 0;  // what the chip holds: SRAM 32 or 64 KiB (0: not probed, see
                          // sramBytesSeen), flash 64 or 128 KiB
  const gba::flash::Chip* flash = nullptr;
  std::uint8_t maker = 0;  // the ID read, for a flash probe
  std::uint8_t device = 0;
};

// An SRAM or FRAM's size from its window alone, with no write: a 32 KiB chip shows itself twice,
// so halves that differ are a 64 KiB chip's. Equal halves are taken for 32 KiB, which holds them.
std::size_t sramBytesSeen(const std::uint8_t* window);

// "Sanyo 128KB flash", for the screen.
struct ChipName {
  char text[24];
};
ChipName chipName(const gba::flash::Chip& chip);

// Why a probe stopped before it learnt anything, or after it wrote.
struct ProbeStop {
  enum class Why : std::uint8_t {
    None,
    NoMemory,
    ReadsDiffer,  // the window's two reads differ at `offset`: nothing was written
    NotPutBack,   // the byte at `offset`, which held `held`, did not come back after the probe
    Stopped,      // a byte did not come back earlier: no probe writes again until switched off
  };
  Why why = Why::None;
  std::size_t offset = 0;
  std::uint8_t held = 0;
};

struct Probed {
  FoundMemory found{FoundMemory::Verdict::NoFlash};
  ProbeStop stop;
};

class HeldWindow;

enum class Probe : std::uint8_t {
  Sram,           // a byte turned over, read, and put back
  Flash,          // the flash ID command
  FlashThenSram,  // for a ROM that names no kind
};

// Probes the SRAM window under a held copy of it (held_window.h): the window is read twice and
// must agree before anything is written, then read back after the probe and any byte that did
// not come back written again. `window` must be held; the restore keeps it as its backup.
Probed probeChip(Probe probe, HeldWindow& window);
// Holds `window` for a probe: why not, when its reads do not agree or there is no memory for it.
ProbeStop holdForProbe(HeldWindow& window);
// The same, holding the window itself; `whileBusy` as HeldWindow's.
Probed probeChip(Probe probe, void (*whileBusy)() = nullptr);

// Once a byte has not come back, nothing in the program writes to the chip again, until it starts
// again (resetChipWriteStop, at the program's start).
bool chipWritesStopped();
void resetChipWriteStop();

// The stop on the top screen from `row`, at most four lines.
void showProbeStop(mapstream& top, int row, const ProbeStop& stop);

// Flash commands, each a byte store in the SRAM window in the order the chip expects.
void flashCommand(std::uint8_t command);  // AA>5555 55>2AAA command>5555
void selectFlashBank(std::uint8_t bank);  // a 128 KiB chip's bank select
void eraseFlashSector(std::size_t offset);
void programFlashByte(std::size_t offset, std::uint8_t value);
void terminateFlash();  // Macronix, after a time-out
