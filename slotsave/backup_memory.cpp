#include "backup_memory.h"

#include <cstdio>

#include "ds/memory.h"
#include "held_window.h"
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

namespace {

bool writesStopped = false;

// One byte turned over and read. On a 32 KiB chip the window shows it twice, so the copy 32 KiB
// up changes with it; a 64 KiB chip's byte there may already hold the turned-over value, so it
// counts as the mirror only when it held the same as byte 0 before.
FoundMemory probeSram(const std::uint8_t* held) {
  const auto probe = static_cast<std::uint8_t>(~held[0]);
  ds::GBA_SRAM[0] = probe;
  const bool tookIt = ds::GBA_SRAM[0] == probe;
  const bool mirrored = held[kSramBytes] == held[0] && ds::GBA_SRAM[kSramBytes] == probe;
  if (!tookIt) return {FoundMemory::Verdict::NotSram};
  return {FoundMemory::Verdict::Sram, mirrored ? kSramBytes : 2 * kSramBytes};
}

// The ID command, then back to reading data. On plain memory the command bytes land in the save
// (the window's put-back rewrites them).
FoundMemory identifyFlash(const std::uint8_t* held) {
  flashCommand(IDENTIFY);
  pauseALine();
  const std::uint8_t maker = ds::GBA_SRAM[0];
  const std::uint8_t device = ds::GBA_SRAM[1];
  flashCommand(RESET);
  pauseALine();
  if (ds::GBA_SRAM[kCommandOffset] == RESET && ds::GBA_SRAM[kUnlockOffset] == UNLOCK_2) {
    return {FoundMemory::Verdict::NoFlash, 0, nullptr, maker, device};  // plain memory took them
  }
  if (maker == held[0] && device == held[1]) return {FoundMemory::Verdict::NoFlash, 0, nullptr, maker, device};
  const Chip* chip = findChip({maker, device});
  if (!chip) return {FoundMemory::Verdict::UnknownFlash, 0, nullptr, maker, device};
  return {FoundMemory::Verdict::Flash, chip->bytes(), chip, maker, device};
}

bool answersAsFlash(const FoundMemory& found) {
  return found.verdict == FoundMemory::Verdict::Flash || found.verdict == FoundMemory::Verdict::UnknownFlash;
}

}  // namespace

std::size_t sramBytesSeen(const std::uint8_t* window) {
  for (std::size_t i = 0; i < kSramBytes; ++i) {
    if (window[i] != window[kSramBytes + i]) return 2 * kSramBytes;
  }
  return kSramBytes;
}

bool chipWritesStopped() { return writesStopped; }
void resetChipWriteStop() { writesStopped = false; }

Probed probeChip(Probe probe, HeldWindow& window) {
  Probed probed;
  if (writesStopped) {
    probed.stop.why = ProbeStop::Why::Stopped;
    return probed;
  }
  const std::uint8_t* const held = window.bytes();
  if (probe != Probe::Sram) probed.found = identifyFlash(held);
  if (probe == Probe::FlashThenSram && !answersAsFlash(probed.found)) {
    // Whatever the ID command left is put back first: the SRAM probe's byte 0 is one of them.
    const HeldWindow::PutBack back = window.putBack(true);
    if (!back.done) {
      writesStopped = true;
      probed.stop = {ProbeStop::Why::NotPutBack, back.offset, back.held};
      return probed;
    }
  }
  if (probe == Probe::Sram || (probe == Probe::FlashThenSram && !answersAsFlash(probed.found))) {
    probed.found = probeSram(held);
  }
  // A flash chip takes plain writes only as commands: it is read again, never written.
  const HeldWindow::PutBack back = window.putBack(!answersAsFlash(probed.found));
  if (!back.done) {
    writesStopped = true;
    probed.stop = {ProbeStop::Why::NotPutBack, back.offset, back.held};
  }
  return probed;
}

ProbeStop holdForProbe(HeldWindow& window) {
  switch (window.hold()) {
    case HeldWindow::Result::Held: return {};
    case HeldWindow::Result::NoMemory: return {ProbeStop::Why::NoMemory};
    case HeldWindow::Result::ReadsDiffer: break;
  }
  return {ProbeStop::Why::ReadsDiffer, window.differsAt()};
}

Probed probeChip(Probe probe, void (*whileBusy)()) {
  HeldWindow window(whileBusy);
  const ProbeStop unheld = holdForProbe(window);
  if (unheld.why != ProbeStop::Why::None) return {{FoundMemory::Verdict::NoFlash}, unheld};
  return probeChip(probe, window);
}

void showProbeStop(mapstream& top, int row, const ProbeStop& stop) {
  char line[40];
  top << Move(row, 0);
  switch (stop.why) {
    case ProbeStop::Why::None: break;
    case ProbeStop::Why::NoMemory: top << "Out of memory.\n"; break;
    case ProbeStop::Why::ReadsDiffer:
      std::snprintf(line, sizeof line, "Two reads differ at 0x%05lX:\n", static_cast<unsigned long>(stop.offset));
      top << line << "a dirty contact? Clean it and\n";
      top << "try again. Nothing was written.\n";
      break;
    case ProbeStop::Why::NotPutBack:
      std::snprintf(line, sizeof line, "Byte 0x%05lX held 0x%02X and\n", static_cast<unsigned long>(stop.offset),
                    static_cast<unsigned>(stop.held));
      top << line << "did not come back after a test\n";
      top << "write. Note it down. Nothing\n";
      top << "more is written to the chip.\n";
      break;
    case ProbeStop::Why::Stopped:
      top << "A byte did not come back\n";
      top << "before: nothing more is written\n";
      top << "to the chip. Switch the DS off.\n";
      break;
  }
}
