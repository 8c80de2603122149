/*
 * Puts CODE.sav back onto an SRAM/FRAM or flash cartridge. restoreSave refuses EEPROM, checks the
 * file's size against the kind and reads it whole. It then holds the slot window from two agreeing
 * reads, probes the chip, and for flash reads its banks twice. Only when the chip's content
 * differs from the file is a backup stored and the owner asked to press A; a finished write is
 * then verified. Each return fills the LogEntry's result.
 */
#include "restore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions.h"
#include "cartridge_writer.h"
#include "confirm.h"
#include "ds.h"
#include "crc32.h"
#include "gba/save_trailer.h"
#include "heap_buffer.h"
#include "held_window.h"
#include "save_file.h"

namespace {

// The size of a 32 KiB chip: a found chip of any other size is taken for 64 KiB, and a 64 KiB file
// may be cut to this for a 32 KiB chip.
constexpr std::size_t kSramBytes = 32 * 1024;

// Rows of the top screen.
constexpr int kFileRow = kActionRow;
constexpr int kChipRow = kActionRow + 1;
constexpr int kRefusalRow = kActionRow + 2;
constexpr int kBackupRow = kActionRow + 3;
constexpr int kConfirmRow = kActionRow + 5;
constexpr int kWriteRow = kActionRow + 8;

// Other kinds need their exact size; an SRAM file may also be twice the kind's size, as sizesTaken
// lists: 32768 or 65536.
bool sizeFits(SaveKind kind, long bytes) {
  const auto expected = static_cast<long>(kindBytes(kind));
  return bytes == expected || (kind == SaveKind::Sram && bytes == 2 * expected);
}

// The bytes past the size the kind takes, when they are few enough to be an emulator's trailer;
// 0 otherwise.
long trailerBytes(SaveKind kind, long bytes) {
  const auto size = static_cast<long>(kindBytes(kind));
  // For SRAM the larger size is tried first. A file of 65536 + 64 bytes then counts 64 extra, not
  // 32832, and 32768 + 64 also gives 64, as long as 64 is within kLargestSaveTrailer.
  const long sizes[] = {kind == SaveKind::Sram ? 2 * size : size, size};
  for (const long s : sizes) {
    if (bytes > s && bytes - s <= static_cast<long>(gba::kLargestSaveTrailer)) return bytes - s;
  }
  return 0;
}

const char* sizesTaken(SaveKind kind) {
  switch (kind) {
    case SaveKind::Sram: return "32768 or 65536";
    case SaveKind::Flash64K: return "65536";
    case SaveKind::Flash128K: return "131072";
    case SaveKind::Eeprom512: return "512";
    case SaveKind::Eeprom8K: return "8192";
  }
  return "";
}

bool readWhole(const char* name, std::uint8_t* to, std::size_t bytes) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  // The file's size was already checked against `bytes`, so a short read means the read failed.
  const bool read = std::fread(to, 1, bytes, file) == bytes;
  std::fclose(file);
  return read;
}

void nothingWritten(mapstream& log, int row) { log << Move(row, 0) << "Nothing was written.\n"; }

// The bytes that go onto a 32 KiB chip from a 64 KiB file: its halves must be the same, as
// in a copy of the window, which shows the chip twice.
bool fitsSram(const FoundMemory& found, const std::uint8_t* data, std::size_t& bytes) {
  // A 64 KiB chip, or a 32 KiB file, goes on as it is. Otherwise a 64 KiB file goes onto a 32 KiB
  // chip only if its halves match, and `bytes` is cut to 32768.
  if (found.bytes == 2 * kSramBytes || bytes == kSramBytes) return true;
  for (std::size_t i = 0; i < kSramBytes; ++i) {
    if (data[i] != data[kSramBytes + i]) return false;
  }
  bytes = kSramBytes;
  return true;
}

void showChip(mapstream& log, const FoundMemory& found) {
  log << Move(kChipRow, 0) << "Cartridge: ";
  if (found.flash) {
    log << chipName(*found.flash).text << '\n';
  } else {
    log << (found.bytes == kSramBytes ? "32KB SRAM/FRAM\n" : "64KB SRAM/FRAM\n");
  }
}

// A copy of what the chip held, read twice and compared: the backup a restore makes.
bool readTwice(const FoundMemory& found, std::uint8_t* to, std::uint8_t* again, std::size_t bytes) {
  // A byte that differs between the two reads shows a contact that cannot be relied on.
  readMemory(found, to, bytes);
  readMemory(found, again, bytes);
  return std::memcmp(to, again, bytes) == 0;
}

class MemoryContent : public Content {
 public:
  MemoryContent(const std::uint8_t* data, std::size_t bytes) : data_(data), bytes_(bytes) {}
  std::size_t bytes() const override { return bytes_; }
  // Pass is ignored. Callers must keep at + size within bytes_, as nothing here checks it.
  void read(Pass, std::size_t at, std::uint8_t* to, std::size_t size) override { std::memcpy(to, data_ + at, size); }

 private:
  const std::uint8_t* data_;
  std::size_t bytes_;
};

// Written and AlreadyThere are successes; the caller asks for a message only on the other results.
const char* backupFailure(Stored::Result result) {
  switch (result) {
    case Stored::Result::NoName: return "No free backup name.\n";
    case Stored::Result::NoFile: return "Unable to create the backup.\n";
    case Stored::Result::WriteFailed: return "Backup failed. Card full?\n";
    case Stored::Result::ReadBack: return "Backup did not read back.\n";
    case Stored::Result::NoMemory: return "Out of memory.\n";
    case Stored::Result::Written:
    case Stored::Result::AlreadyThere: break;
  }
  return "";
}

class PercentLine : public WriteProgress {
 public:
  PercentLine(mapstream& log, int row) : log_(log), row_(row) {}
  void show(std::size_t done, std::size_t total) override {
    // Done 65536 of 131072 shows "Writing... 50%".
    log_ << Move(row_, 0) << "Writing... " << static_cast<unsigned>(done * 100 / total) << "%\n";
  }

 private:
  mapstream& log_;
  int row_;
};

void reportFailure(mapstream& log, const WriteOutcome& outcome, const char* backupName) {
  char line[40];
  // Five hex digits reach 0x1FFFF, the last byte of a 128 KiB chip, for example "Mismatch at
  // 0x01A00.".
  std::snprintf(line, sizeof line, "%s at 0x%05X.\n",
                outcome.result == WriteOutcome::Result::TimedOut ? "Time-out" : "Mismatch",
                static_cast<unsigned>(outcome.offset));
  log << Move(kWriteRow + 2, 0) << line;
  log << "The cartridge may now hold\n";
  log << "a partly written save.\n";
  log << "Backup: " << backupName << '\n';
}

}  // namespace

LogEntry restoreSave(mapstream& log, const Cartridge& cart, SaveKind kind, const char* kindText) {
  LogEntry entry{"restore", kindText};
  char input[20];
  std::snprintf(input, sizeof input, "%s.sav", cart.fileCode);
  setLogFile(entry, input);
  log << Move(kActionRow, 0) << "Restore " << input << '\n';
  // EEPROM is refused before the file or the chip is touched.
  if (isEeprom(kind)) {
    log << Move(kChipRow, 0) << "EEPROM saves are not restored:\n";
    log << "reading them is untried on\n";
    log << "real cartridges, and a wrong\n";
    log << "write would lose the save.\n";
    nothingWritten(log, kChipRow + 4);
    entry.result = "refused: EEPROM";
    return entry;
  }
  // A negative size means there is no file to restore.
  const long size = fileBytes(input);
  if (size < 0) {
    log << Move(kFileRow, 0) << "No " << input << " to restore here.\n";
    log << "Put it beside slotsave.nds.\n";
    nothingWritten(log, kFileRow + 2);
    entry.result = "refused: no file";
    return entry;
  }
  // The size goes into the log even when it is refused below.
  entry.bytes = static_cast<std::size_t>(size);
  log << Move(kFileRow, 0) << input << ": " << size << " bytes\n";
  if (!sizeFits(kind, size)) {
    log << Move(kChipRow, 0) << kindName(kind) << " takes\n";
    log << sizesTaken(kind) << " bytes.\n";
    // The hint about a trailer appears only when the excess is small enough to be one; any other
    // size just lists the sizes taken.
    const long extra = trailerBytes(kind, size);
    if (extra > 0) {
      log << Move(kBackupRow, 0) << extra << (extra == 1 ? " byte" : " bytes") << " too many: an\n";
      log << "emulator's extra. Cut them\n";
      log << "with slotcopy-inspect\n";
      log << "--cut-trailer on a PC.\n";
    }
    // The trailer hint takes four rows, so the last line moves down below it.
    nothingWritten(log, extra > 0 ? kBackupRow + 4 : kBackupRow);
    entry.result = "refused: file size";
    return entry;
  }
  std::size_t bytes = static_cast<std::size_t>(size);
  HeapBuffer save(bytes);
  // A failed allocation leaves get() null, which is reported as out of memory rather than as a
  // read failure.
  if (!save.get() || !readWhole(input, save.get(), bytes)) {
    log << Move(kChipRow, 0) << (save.get() ? "Unable to read the file.\n" : "Out of memory.\n");
    nothingWritten(log, kRefusalRow);
    entry.result = "failed: file not read";
    return entry;
  }

  // The window is held from two agreeing reads before anything is written to learn about the
  // chip: an SRAM's backup is those very reads, taken before the probe.
  if (chipWritesStopped()) {
    // Once chipWritesStopped reports true, nothing more goes to the chip, and the refusal is shown
    // as a Stopped probe.
    showProbeStop(log, kChipRow, {ProbeStop::Why::Stopped});
    entry.result = "refused: a byte did not come back";
    return entry;
  }
  log << Move(kChipRow, 0) << "Reading the cartridge twice...\n";
  HeldWindow window;
  const ProbeStop unheld = holdForProbe(window);
  if (unheld.why != ProbeStop::Why::None) {
    showProbeStop(log, kChipRow, unheld);
    // Any stop other than NoMemory is logged as two reads that differ.
    entry.result = unheld.why == ProbeStop::Why::NoMemory ? "failed: out of memory" : "refused: the two reads differ";
    return entry;
  }
  // Clears the "Reading the cartridge twice" line before checkChipFor writes on the same row.
  log << Move(kChipRow, 0) << '\n';
  FoundMemory found{FoundMemory::Verdict::NoFlash};
  if (!checkChipFor(log, kChipRow, kind, window, found)) {
    // When writes have stopped, checkChipFor's own message stands, so "Nothing was written" is
    // left off.
    if (!chipWritesStopped()) nothingWritten(log, kBackupRow + 2);
    entry.result = chipWritesStopped() ? "refused: a byte did not come back" : "refused: chip";
    return entry;
  }
  showChip(log, found);
  // This runs only for SRAM/FRAM and may cut `bytes` to 32768, so everything after it, the CRC
  // included, uses the cut size.
  if (!found.flash && !fitsSram(found, save.get(), bytes)) {
    log << Move(kRefusalRow, 0) << "The file's halves differ: too\n";
    log << "much for 32KB.\n";
    nothingWritten(log, kBackupRow + 1);
    entry.result = "refused: halves differ";
    return entry;
  }
  Crc32 crc;
  crc.add(save.get(), bytes);
  entry.crc = crc.value();
  entry.hasCrc = true;

  // What the chip holds, the backup's content: an SRAM's is the held window, read before the
  // probe; a flash chip's banks are read twice after its ID, which changes nothing in them.
  const std::uint8_t* before = window.bytes();
  // The buffers are empty for SRAM, whose content is already in the held window.
  HeapBuffer banks(found.flash ? found.bytes : 0), again(found.flash ? found.bytes : 0);
  if (found.flash) {
    if (!banks.get() || !again.get()) {
      log << Move(kBackupRow, 0) << "Out of memory.\n";
      nothingWritten(log, kBackupRow + 1);
      entry.result = "failed: out of memory";
      return entry;
    }
    log << Move(kBackupRow, 0) << "Reading the cartridge twice...\n";
    if (!readTwice(found, banks.get(), again.get(), found.bytes)) {
      log << Move(kBackupRow, 0) << "The two reads differ: a dirty\n";
      log << "contact? Clean it, try again.\n";
      nothingWritten(log, kBackupRow + 2);
      entry.result = "refused: the two reads differ";
      return entry;
    }
    before = banks.get();
  }
  // If the chip already holds the file in its first `bytes` bytes, nothing is backed up or
  // written.
  if (std::memcmp(before, save.get(), bytes) == 0) {
    log << Move(kBackupRow, 0) << input << " is already on\n";
    log << "the cartridge: nothing erased.\n";
    nothingWritten(log, kBackupRow + 2);
    entry.result = "already on the cartridge";
    return entry;
  }

  // The backup takes found.bytes from the chip, which can be more than `bytes`: a 32 KiB file
  // going onto a 64 KiB chip still backs up all 64 KiB.
  MemoryContent backupContent(before, found.bytes);
  const Stored backup = storeNew(cart.fileCode, ".sav", backupContent);
  // A backup that is already there counts as success, so the restore goes on.
  if (backup.result != Stored::Result::Written && backup.result != Stored::Result::AlreadyThere) {
    log << Move(kBackupRow, 0) << backupFailure(backup.result) << '\n';
    nothingWritten(log, kBackupRow + 2);
    entry.result = "failed: backup";
    return entry;
  }
  const char* backupName = backup.name.text;
  setLogBackup(entry, backupName);
  log << Move(kBackupRow, 0) << "Backup: " << backupName << '\n';
  log << (backup.result == Stored::Result::Written ? "Backup verified.\n" : "Backup was already there.\n");

  log << Move(kConfirmRow, 0) << "Write " << input << " onto the\n";
  log << (found.flash ? chipName(*found.flash).text : "SRAM/FRAM") << "?\n";
  log << "A: write   B: cancel\n";
  // Cancelling keeps the backup that was just stored.
  if (!confirmedWithA()) {
    log << Move(kWriteRow, 0) << "Cancelled.\n";
    nothingWritten(log, kWriteRow + 1);
    entry.result = "cancelled";
    return entry;
  }

  PercentLine progress(log, kWriteRow);
  // Shows 0% before writeMemory reports any progress.
  progress.show(0, bytes);
  WriteOutcome outcome = writeMemory(found, save.get(), bytes, progress);
  // Verification runs only after a finished write, and its outcome replaces the write's, so a
  // mismatch offset comes from the verify.
  if (outcome.result == WriteOutcome::Result::Done) {
    log << Move(kWriteRow + 1, 0) << "Verifying...\n";
    outcome = verifyMemory(found, save.get(), bytes);
  }
  if (outcome.result == WriteOutcome::Result::Done) {
    log << Move(kWriteRow + 2, 0) << "Done. Verified.\n";
    entry.result = "written and verified";
  } else {
    // The write may have begun, so the message names the backup, which holds what the chip had
    // before.
    reportFailure(log, outcome, backupName);
    entry.result = outcome.result == WriteOutcome::Result::TimedOut ? "failed: time-out" : "failed: mismatch";
  }
  return entry;
}
