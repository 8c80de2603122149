#include "backup_memory.h"

#include <cstdio>

#include "ds/memory.h"
#include "line_timer.h"

namespace {

using namespace gba::flash;

constexpr std::size_t kSramBytes = 32 * 1024;

// Some chips answer the ID command only after about 10 us, and read data again only as long
// after the command that leaves it: a whole scanline (63.6 us) is well past both.
void pauseALine() {
  LineTimer timer(1);
  while (!timer.expired()) {
  }
}

}  // namespace

const char* kindName(SaveKind kind) {
  switch (kind) {
    case SaveKind::Sram: return "32Kbyte SRAM/FRAM";
    case SaveKind::Flash64K: return "64Kbyte Flash";
    case SaveKind::Flash128K: return "128Kbyte Flash";
    case SaveKind::Eeprom512: return "512byte EEPROM";
    case SaveKind::Eeprom8K: return "8Kbyte EEPROM";
  }
  return "";
}

std::size_t kindBytes(SaveKind kind) {
  switch (kind) {
    case SaveKind::Sram: return kSramBytes;
    case SaveKind::Flash64K: return kBankBytes;
    case SaveKind::Flash128K: return 2 * kBankBytes;
    case SaveKind::Eeprom512: return 512;
    case SaveKind::Eeprom8K: return 8 * 1024;
  }
  return 0;
}

ChipName chipName(const Chip& chip) {
  ChipName name;
  std::snprintf(name.text, sizeof name.text, "%s %uKB flash", chip.maker, static_cast<unsigned>(chip.banks * 64));
  return name;
}

void flashCommand(std::uint8_t command) {
  ds::GBA_SRAM[kCommandOffset] = UNLOCK_1;
  ds::GBA_SRAM[kUnlockOffset] = UNLOCK_2;
  ds::GBA_SRAM[kCommandOffset] = command;
}

void selectFlashBank(std::uint8_t bank) {
  flashCommand(SELECT_BANK);
  ds::GBA_SRAM[kBankNumberOffset] = bank;
}

void eraseFlashSector(std::size_t offset) {
  flashCommand(ERASE);
  ds::GBA_SRAM[kCommandOffset] = UNLOCK_1;
  ds::GBA_SRAM[kUnlockOffset] = UNLOCK_2;
  ds::GBA_SRAM[offset] = ERASE_SECTOR;
}

void programFlashByte(std::size_t offset, std::uint8_t value) {
  flashCommand(PROGRAM);
  ds::GBA_SRAM[offset] = value;
}

void terminateFlash() { ds::GBA_SRAM[kCommandOffset] = RESET; }

FoundMemory probeSram() {
  // One byte, turned over and put back. On a 32 KiB chip the window shows it twice, so the
  // copy 32 KiB up changes with it.
  const std::uint8_t kept = ds::GBA_SRAM[0];
  const std::uint8_t keptMirror = ds::GBA_SRAM[kSramBytes];
  const auto probe = static_cast<std::uint8_t>(~kept);
  ds::GBA_SRAM[0] = probe;
  const bool tookIt = ds::GBA_SRAM[0] == probe;
  const bool mirrored = keptMirror == kept && ds::GBA_SRAM[kSramBytes] == probe;
  ds::GBA_SRAM[0] = kept;
  if (!tookIt) return {FoundMemory::Verdict::NotSram};
  return {FoundMemory::Verdict::Sram, mirrored ? kSramBytes : 2 * kSramBytes};
}

FoundMemory identifyFlash() {
  // On SRAM or FRAM the command writes land in the save: keep what they overwrite.
  const std::uint8_t keptCommand = ds::GBA_SRAM[kCommandOffset];
  const std::uint8_t keptUnlock = ds::GBA_SRAM[kUnlockOffset];
  const std::uint8_t data0 = ds::GBA_SRAM[0];
  const std::uint8_t data1 = ds::GBA_SRAM[1];
  flashCommand(IDENTIFY);
  pauseALine();
  const std::uint8_t maker = ds::GBA_SRAM[0];
  const std::uint8_t device = ds::GBA_SRAM[1];
  flashCommand(RESET);
  pauseALine();
  if (ds::GBA_SRAM[kCommandOffset] == RESET && ds::GBA_SRAM[kUnlockOffset] == UNLOCK_2) {
    // Plain memory took the commands as data. Highest offset first, as after a bank select:
    // these two writes cannot form a command a flash chip would act on.
    ds::GBA_SRAM[kCommandOffset] = keptCommand;
    ds::GBA_SRAM[kUnlockOffset] = keptUnlock;
    return {FoundMemory::Verdict::NoFlash, 0, nullptr, maker, device};
  }
  if (maker == data0 && device == data1) return {FoundMemory::Verdict::NoFlash, 0, nullptr, maker, device};
  const Chip* chip = findChip({maker, device});
  if (!chip) return {FoundMemory::Verdict::UnknownFlash, 0, nullptr, maker, device};
  return {FoundMemory::Verdict::Flash, chip->bytes(), chip, maker, device};
}
