#include "cartridge_writer.h"

#include "ds/memory.h"
#include "line_timer.h"

namespace {

using gba::flash::Chip;
using gba::flash::kAtmelPageBytes;
using gba::flash::kBankBytes;
using gba::flash::kSectorBytes;

// As the games' own save library does: an erase or a program that did not take is tried again,
// up to three times in all, before the chip is given up on; an SST chip's sector erase up to 80
// times, and once more after it took (GBATEK, Verify Write/Erase and Retry).
constexpr int kTries = 3;
constexpr int kSstEraseTries = 80;

bool sst(const Chip& chip) { return chip.id.maker == gba::flash::kSst64K.maker; }

inline constexpr ds::Register<std::uint16_t> REG_IME{0x04000208};

bool banked(const FoundMemory& memory) { return memory.flash && memory.flash->banks == 2; }

// Whether window offsets [at, at + bytes) already read as `data`.
bool windowHolds(std::size_t at, const std::uint8_t* data, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    if (ds::GBA_SRAM[at + i] != data[i]) return false;
  }
  return true;
}

// Whether window offsets [at, at + bytes) all read 0xFF.
bool windowErased(std::size_t at, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    if (ds::GBA_SRAM[at + i] != 0xFF) return false;
  }
  return true;
}

// Polls the byte until it reads `value`: a busy chip answers with status, never with the data.
bool waitUntilReads(std::size_t at, std::uint8_t value, std::uint32_t lines) {
  LineTimer timer(lines);
  for (;;) {
    if (ds::GBA_SRAM[at] == value) return true;
    if (timer.expired()) return false;
  }
}

// A chip that ran out of time: Macronix takes nothing more until told to stop.
void giveUp(const Chip& chip) {
  if (chip.terminateAfterTimeOut) terminateFlash();
}

WriteOutcome writeSram(const std::uint8_t* data, std::size_t bytes, WriteProgress& progress) {
  for (std::size_t at = 0; at < bytes; at += kSectorBytes) {
    for (std::size_t i = at; i < at + kSectorBytes; ++i) ds::GBA_SRAM[i] = data[i];
    progress.show(at + kSectorBytes, bytes);
  }
  return {WriteOutcome::Result::Done};
}

// Before a retry: after a time-out a 128 KiB chip may be back at bank 0 (a terminate command
// can reset it), and a retry there would erase or program the other bank.
void selectAgain(const Chip& chip, std::size_t bank) {
  if (chip.banks == 2) selectFlashBank(static_cast<std::uint8_t>(bank));
}

// One 4 KiB sector of `bank` erased at window offset `at`: its first byte polled, then every
// byte checked.
bool eraseUpTo(const Chip& chip, std::size_t bank, std::size_t at, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) selectAgain(chip, bank);
    eraseFlashSector(at);
    if (waitUntilReads(at, 0xFF, linesIn(chip.eraseMs)) && windowErased(at, kSectorBytes)) return true;
    giveUp(chip);
  }
  return false;
}

bool eraseSector(const Chip& chip, std::size_t bank, std::size_t at) {
  if (!sst(chip)) return eraseUpTo(chip, bank, at, kTries);
  return eraseUpTo(chip, bank, at, kSstEraseTries) && eraseUpTo(chip, bank, at, kTries);
}

bool programByte(const Chip& chip, std::size_t bank, std::size_t at, std::uint8_t value) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (attempt > 0) selectAgain(chip, bank);
    programFlashByte(at, value);
    if (waitUntilReads(at, value, linesIn(chip.programMs))) return true;
    giveUp(chip);
  }
  return false;
}

// One sector: erased, then every byte that is not 0xFF programmed.
WriteOutcome writeSector(const Chip& chip, std::size_t bank, std::size_t at, const std::uint8_t* data,
                         std::size_t chipOffset) {
  if (!eraseSector(chip, bank, at)) return {WriteOutcome::Result::TimedOut, chipOffset};
  for (std::size_t i = 0; i < kSectorBytes; ++i) {
    if (data[i] == 0xFF) continue;
    if (!programByte(chip, bank, at + i, data[i])) return {WriteOutcome::Result::TimedOut, chipOffset + i};
  }
  return {WriteOutcome::Result::Done};
}

// One Atmel page: the command and its 128 bytes back to back. The chip ends the load when
// bytes stop coming, so no interrupt may come between them.
WriteOutcome writePage(const Chip& chip, std::size_t at, const std::uint8_t* data) {
  const std::size_t last = kAtmelPageBytes - 1;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::uint16_t ime = REG_IME;
    REG_IME = 0;
    flashCommand(gba::flash::PROGRAM);
    for (std::size_t i = 0; i < kAtmelPageBytes; ++i) ds::GBA_SRAM[at + i] = data[i];
    REG_IME = ime;
    if (waitUntilReads(at + last, data[last], linesIn(chip.pageMs)) && windowHolds(at, data, kAtmelPageBytes)) {
      return {WriteOutcome::Result::Done};
    }
  }
  return {WriteOutcome::Result::TimedOut, at + last};
}

WriteOutcome writeFlash(const Chip& chip, const std::uint8_t* data, std::size_t bytes, WriteProgress& progress) {
  for (std::size_t bank = 0; bank * kBankBytes < bytes; ++bank) {
    if (chip.banks == 2) selectFlashBank(static_cast<std::uint8_t>(bank));
    for (std::size_t at = 0; at < kBankBytes; at += kSectorBytes) {
      const std::size_t chipOffset = bank * kBankBytes + at;
      if (chip.pageWrite) {
        for (std::size_t page = at; page < at + kSectorBytes; page += kAtmelPageBytes) {
          if (windowHolds(page, data + page, kAtmelPageBytes)) continue;
          const WriteOutcome outcome = writePage(chip, page, data + page);
          if (outcome.result != WriteOutcome::Result::Done) return outcome;
        }
      } else if (!windowHolds(at, data + chipOffset, kSectorBytes)) {
        const WriteOutcome outcome = writeSector(chip, bank, at, data + chipOffset, chipOffset);
        if (outcome.result != WriteOutcome::Result::Done) return outcome;
      }
      progress.show(chipOffset + kSectorBytes, bytes);
    }
  }
  return {WriteOutcome::Result::Done};
}

}  // namespace

void readMemory(const FoundMemory& memory, std::uint8_t* to, std::size_t bytes) {
  for (std::size_t bank = 0; bank * kBankBytes < bytes; ++bank) {
    if (banked(memory)) selectFlashBank(static_cast<std::uint8_t>(bank));
    const std::size_t inBank = bytes < kBankBytes ? bytes : kBankBytes;
    for (std::size_t i = 0; i < inBank; ++i) to[bank * kBankBytes + i] = ds::GBA_SRAM[i];
  }
}

WriteOutcome writeMemory(const FoundMemory& memory, const std::uint8_t* data, std::size_t bytes,
                         WriteProgress& progress) {
  return memory.flash ? writeFlash(*memory.flash, data, bytes, progress) : writeSram(data, bytes, progress);
}

WriteOutcome verifyMemory(const FoundMemory& memory, const std::uint8_t* data, std::size_t bytes) {
  for (std::size_t bank = 0; bank * kBankBytes < bytes; ++bank) {
    if (banked(memory)) selectFlashBank(static_cast<std::uint8_t>(bank));
    const std::size_t inBank = bytes < kBankBytes ? bytes : kBankBytes;
    for (std::size_t i = 0; i < inBank; ++i) {
      if (ds::GBA_SRAM[i] != data[bank * kBankBytes + i]) return {WriteOutcome::Result::Mismatch, bank * kBankBytes + i};
    }
  }
  return {WriteOutcome::Result::Done};
}
