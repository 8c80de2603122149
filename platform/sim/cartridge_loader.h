// Builds a cartridge for the slot from files: a ROM image and a backup chip of a named kind,
// either loaded from a save file or erased. Bad input is refused with a message naming the file
// and what was expected; nothing is ever half-loaded.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "game_pak.h"
#include "gba/flash.h"

namespace sim {

class Clock;

class CartridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class BackupKind { Sram, Sram64K, Fram, Flash, Eeprom, Eeprom512, Eeprom8K, None };

struct BackupSpec {
  BackupKind kind = BackupKind::None;
  std::optional<std::filesystem::path> contents;  // none: the chip starts erased (0xFF)
  gba::flash::Id flash{};                         // BackupKind::Flash: which chip (gba/flash.h)
};

// "KIND" or "KIND:FILE", KIND one of backupKindList(): flash64k is Panasonic's chip, flash128k
// Sanyo's. The file must hold exactly the chip's size (eeprom: 512 or 8192 bytes, and without a
// file 8192 erased; eeprom512 and eeprom8k only theirs).
BackupSpec parseBackupSpec(std::string_view text);

// The kinds' names, for people: "sram, fram, ..., eeprom8k or none".
std::string backupKindList();

// The kind that is this flash chip (gba/flash.h's kChips), if there is one.
std::optional<std::string_view> flashKind(gba::flash::Id chip);

// "save:OFFSET[:PASS]" or "rom:OFFSET[:PASS]" (game_pak.h), OFFSET decimal or 0x hex, PASS from
// 1 (the default).
FlakyByte parseFlakyByte(std::string_view text);

// Without a ROM file the ROM bus is open everywhere. A flash chip or an EEPROM is busy for
// console time on `clock` as it programs and erases (flash_chip.h, eeprom_chip.h); without one,
// it finishes at once.
std::unique_ptr<GamePak> loadCartridge(const std::optional<std::filesystem::path>& rom, const BackupSpec& backup,
                                       const Clock* clock = nullptr);

// Writes the backup chip's whole contents to `path`, raw. A cartridge without a chip has none
// to write, which is an error too.
void saveBackup(const GamePak& pak, const std::filesystem::path& path);

}  // namespace sim
