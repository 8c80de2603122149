// Builds a cartridge for the slot from files: a ROM image and a backup chip of a named kind,
// either loaded from a save file or erased. Bad input is refused with a message naming the file
// and what was expected; nothing is ever half-loaded.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "game_pak.h"

namespace sim {

class Clock;

class CartridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class BackupKind {
  Sram,
  Fram,
  Flash64K,
  Flash128K,
  AtmelFlash64K,
  SstFlash64K,
  MacronixFlash64K,
  MacronixFlash128K,
  Eeprom,
  None
};

struct BackupSpec {
  BackupKind kind = BackupKind::None;
  std::optional<std::filesystem::path> contents;  // none: the chip starts erased (0xFF)
};

// "KIND" or "KIND:FILE", KIND being sram, fram, flash64k (Panasonic), flash128k (Sanyo),
// flash64k-atmel, flash64k-sst, flash64k-macronix, flash128k-macronix, eeprom or none. The file must hold
// exactly the chip's size (EEPROM: 512 or 8192 bytes; without a file, 8192 erased).
BackupSpec parseBackupSpec(std::string_view text);

// Without a ROM file the ROM bus is open everywhere. A flash chip is busy for console time on
// `clock` as it programs and erases (flash_chip.h); without one, it finishes at once.
std::unique_ptr<GamePak> loadCartridge(const std::optional<std::filesystem::path>& rom, const BackupSpec& backup,
                                       const Clock* clock = nullptr);

// Writes the backup chip's whole contents to `path`, raw. A cartridge without a chip has none
// to write, which is an error too.
void saveBackup(const GamePak& pak, const std::filesystem::path& path);

}  // namespace sim
