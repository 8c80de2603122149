#include "cartridge_writer.h"

#include "ds/memory.h"
#include "line_timer.h"

namespace {

constexpr std::size_t kBankBytes = 64 * 1024;
constexpr std::size_t kSectorBytes = 4 * 1024;
constexpr std::size_t kPageBytes = 128;

inline constexpr ds::Register<std::uint16_t> REG_IME{0x04000208};

bool isFlash(const FoundMemory& memory) { return memory.flash != nullptr; }
bool banked(const FoundMemory& memory) { return isFlash(memory) && memory.flash->banks == 2; }

// Whether window offsets [at, at + bytes) already read as `data`.
bool windowHolds(std::size_t at, const std::uint8_t* data, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    if (ds::GBA_SRAM[at + i] != data[i]) return false;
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

WriteOutcome timedOut(const FlashModel& model, std::size_t offset) {
  if (model.terminateAfterTimeOut) terminateFlash();
  return {WriteOutcome::Result::TimedOut, offset};
}

WriteOutcome writeSram(const std::uint8_t* data, std::size_t bytes, WriteProgress& progress) {
  for (std::size_t at = 0; at < bytes; at += kSectorBytes) {
    for (std::size_t i = at; i < at + kSectorBytes; ++i) ds::GBA_SRAM[i] = data[i];
    progress.show(at + kSectorBytes, bytes);
  }
  return {WriteOutcome::Result::Done};
}

// One 4 KiB sector at window offset `at`: erased, then every byte that is not 0xFF programmed.
WriteOutcome writeSector(const FlashModel& model, std::size_t at, const std::uint8_t* data, std::size_t chipOffset) {
  eraseFlashSector(at);
  if (!waitUntilReads(at, 0xFF, linesIn(model.eraseMs))) return timedOut(model, chipOffset);
  for (std::size_t i = 0; i < kSectorBytes; ++i) {
    if (data[i] == 0xFF) continue;
    programFlashByte(at + i, data[i]);
    if (!waitUntilReads(at + i, data[i], linesIn(model.programMs))) return timedOut(model, chipOffset + i);
  }
  return {WriteOutcome::Result::Done};
}

// One Atmel page: the command and its 128 bytes back to back. The chip ends the load when
// bytes stop coming, so no interrupt may come between them.
WriteOutcome writePage(const FlashModel& model, std::size_t at, const std::uint8_t* data) {
  const std::uint16_t ime = REG_IME;
  REG_IME = 0;
  flashCommand(0xA0);
  for (std::size_t i = 0; i < kPageBytes; ++i) ds::GBA_SRAM[at + i] = data[i];
  REG_IME = ime;
  const std::size_t last = kPageBytes - 1;
  if (!waitUntilReads(at + last, data[last], linesIn(model.pageMs))) return timedOut(model, at + last);
  return {WriteOutcome::Result::Done};
}

WriteOutcome writeFlash(const FlashModel& model, const std::uint8_t* data, std::size_t bytes, WriteProgress& progress) {
  for (std::size_t bank = 0; bank * kBankBytes < bytes; ++bank) {
    if (model.banks == 2) selectFlashBank(static_cast<std::uint8_t>(bank));
    for (std::size_t at = 0; at < kBankBytes; at += kSectorBytes) {
      const std::size_t chipOffset = bank * kBankBytes + at;
      if (model.pageWrite) {
        for (std::size_t page = at; page < at + kSectorBytes; page += kPageBytes) {
          if (windowHolds(page, data + page, kPageBytes)) continue;
          const WriteOutcome outcome = writePage(model, page, data + page);
          if (outcome.result != WriteOutcome::Result::Done) return outcome;
        }
      } else if (!windowHolds(at, data + chipOffset, kSectorBytes)) {
        const WriteOutcome outcome = writeSector(model, at, data + chipOffset, chipOffset);
        if (outcome.result != WriteOutcome::Result::Done) return outcome;
      }
      progress.show(chipOffset + kSectorBytes, bytes);
    }
  }
  return {WriteOutcome::Result::Done};
}

}  // namespace

void readMemory(const FoundMemory& memory, std::uint8_t* to) {
  for (std::size_t bank = 0; bank * kBankBytes < memory.bytes; ++bank) {
    if (banked(memory)) selectFlashBank(static_cast<std::uint8_t>(bank));
    const std::size_t inBank = memory.bytes < kBankBytes ? memory.bytes : kBankBytes;
    for (std::size_t i = 0; i < inBank; ++i) to[bank * kBankBytes + i] = ds::GBA_SRAM[i];
  }
}

WriteOutcome writeMemory(const FoundMemory& memory, const std::uint8_t* data, std::size_t bytes,
                         WriteProgress& progress) {
  return isFlash(memory) ? writeFlash(*memory.flash, data, bytes, progress) : writeSram(data, bytes, progress);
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
