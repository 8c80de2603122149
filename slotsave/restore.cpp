#include "restore.h"

#include <cstdio>
#include <cstdlib>

#include "backup_file.h"
#include "cartridge_writer.h"
#include "ds.h"

namespace {

constexpr std::size_t kSramBytes = 32 * 1024;
constexpr std::size_t kFlash64Bytes = 64 * 1024;
constexpr std::size_t kFlash128Bytes = 128 * 1024;

// Rows of the top screen.
constexpr int kFileRow = 1;
constexpr int kChipRow = 2;
constexpr int kRefusalRow = 3;
constexpr int kBackupRow = 4;
constexpr int kConfirmRow = 7;
constexpr int kWriteRow = 11;

// A heap buffer handed back however the restore ends.
class HeapBuffer {
 public:
  explicit HeapBuffer(std::size_t bytes) : data_(static_cast<std::uint8_t*>(std::malloc(bytes))) {}
  ~HeapBuffer() { std::free(data_); }
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  std::uint8_t* get() const { return data_; }

 private:
  std::uint8_t* data_;
};

const char* kindName(RestoreKind kind) {
  switch (kind) {
    case RestoreKind::Sram: return "32Kbyte SRAM/FRAM";
    case RestoreKind::Flash64K: return "64Kbyte Flash";
    case RestoreKind::Flash128K: return "128Kbyte Flash";
  }
  return "";
}

bool sizeFits(RestoreKind kind, long bytes) {
  switch (kind) {
    case RestoreKind::Sram: return bytes == static_cast<long>(kSramBytes) || bytes == static_cast<long>(2 * kSramBytes);
    case RestoreKind::Flash64K: return bytes == static_cast<long>(kFlash64Bytes);
    case RestoreKind::Flash128K: return bytes == static_cast<long>(kFlash128Bytes);
  }
  return false;
}

const char* sizesTaken(RestoreKind kind) {
  switch (kind) {
    case RestoreKind::Sram: return "32768 or 65536";
    case RestoreKind::Flash64K: return "65536";
    case RestoreKind::Flash128K: return "131072";
  }
  return "";
}

// The file's size, or -1 when it cannot be opened. Card files are read in order only, so it is
// counted by reading.
long fileSize(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return -1;
  char chunk[512];
  long size = 0;
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) size += static_cast<long>(got);
  std::fclose(file);
  return size;
}

bool readWhole(const char* name, std::uint8_t* to, std::size_t bytes) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  const bool read = std::fread(to, 1, bytes, file) == bytes;
  std::fclose(file);
  return read;
}

void nothingWritten(mapstream& log, int row) { log << Move(row, 0) << "Nothing was written.\n"; }

// The refusal for memory that is not what the pick needs; false when it is.
bool refused(mapstream& log, RestoreKind kind, const FoundMemory& found) {
  char line[40];
  switch (found.verdict) {
    case FoundMemory::Verdict::Sram:
      return false;
    case FoundMemory::Verdict::NotSram:
      log << Move(kChipRow, 0) << "No SRAM/FRAM: a test write\n";
      log << "did not take.\n";
      return true;
    case FoundMemory::Verdict::NoFlash:
      log << Move(kChipRow, 0) << "No flash chip answers.\n";
      return true;
    case FoundMemory::Verdict::UnknownFlash:
      std::snprintf(line, sizeof line, "Unknown flash chip, ID %02X %02X.\n", found.maker, found.device);
      log << Move(kChipRow, 0) << line;
      return true;
    case FoundMemory::Verdict::Flash:
      break;
  }
  const bool wants128 = kind == RestoreKind::Flash128K;
  if ((found.flash->banks == 2) == wants128) return false;
  log << Move(kChipRow, 0) << "Found " << found.flash->name << ",\n";
  log << "not " << kindName(kind) << ".\n";
  return true;
}

// The bytes that go onto a 32 KiB chip from a 64 KiB file: its halves must be the same, as
// in a copy of the window, which shows the chip twice.
bool fitsSram(const FoundMemory& found, const std::uint8_t* data, std::size_t& bytes) {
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
    log << found.flash->name << '\n';
  } else {
    log << (found.bytes == kSramBytes ? "32KB SRAM/FRAM\n" : "64KB SRAM/FRAM\n");
  }
}

const char* backupFailure(BackupResult result) {
  switch (result) {
    case BackupResult::DONE: return "";
    case BackupResult::NO_NAME: return "No free backup name.\n";
    case BackupResult::NO_FILE: return "Unable to create the backup.\n";
    case BackupResult::WRITE_FAILED: return "Backup failed. Card full?\n";
    case BackupResult::READ_BACK: return "Backup did not read back.\n";
  }
  return "";
}

// All keys up first: an A still held from the menu is no answer. Then A or B, freshly pressed.
bool confirmed() {
  do {
    ds::swiWaitForVBlank();
    ds::scanKeys();
  } while (ds::keysHeld() != 0);
  for (;;) {
    ds::swiWaitForVBlank();
    ds::scanKeys();
    const std::uint16_t down = ds::keysDown();
    if (down & ds::KEY_B) return false;
    if (down & ds::KEY_A) return true;
  }
}

class PercentLine : public WriteProgress {
 public:
  PercentLine(mapstream& log, int row) : log_(log), row_(row) {}
  void show(std::size_t done, std::size_t total) override {
    log_ << Move(row_, 0) << "Writing... " << static_cast<unsigned>(done * 100 / total) << "%\n";
  }

 private:
  mapstream& log_;
  int row_;
};

void reportFailure(mapstream& log, const WriteOutcome& outcome, const char* backupName) {
  char line[40];
  std::snprintf(line, sizeof line, "%s at 0x%05X.\n",
                outcome.result == WriteOutcome::Result::TimedOut ? "Time-out" : "Mismatch",
                static_cast<unsigned>(outcome.offset));
  log << Move(kWriteRow + 2, 0) << line;
  log << "The cartridge may now hold\n";
  log << "a partly written save.\n";
  log << "Backup: " << backupName << '\n';
}

}  // namespace

bool saveFileExists() { return fileSize(kRestoreName) >= 0; }

void restore_save(mapstream& log, RestoreKind kind) {
  const long size = fileSize(kRestoreName);
  log << Move(kFileRow, 0) << kRestoreName << ": " << size << " bytes\n";
  if (!sizeFits(kind, size)) {
    log << Move(kChipRow, 0) << kindName(kind) << " takes\n";
    log << sizesTaken(kind) << " bytes.\n";
    nothingWritten(log, kBackupRow);
    return;
  }
  std::size_t bytes = static_cast<std::size_t>(size);
  HeapBuffer save(bytes);
  if (!save.get() || !readWhole(kRestoreName, save.get(), bytes)) {
    log << Move(kChipRow, 0) << (save.get() ? "Unable to read save.sav.\n" : "Out of memory.\n");
    nothingWritten(log, kRefusalRow);
    return;
  }

  const FoundMemory found = kind == RestoreKind::Sram ? probeSram() : identifyFlash();
  if (refused(log, kind, found)) {
    nothingWritten(log, kBackupRow);
    return;
  }
  showChip(log, found);
  if (!found.flash && !fitsSram(found, save.get(), bytes)) {
    log << Move(kRefusalRow, 0) << "save.sav's halves differ: too\n";
    log << "much for 32KB.\n";
    nothingWritten(log, kBackupRow + 1);
    return;
  }

  char backupName[kBackupNameBytes];
  HeapBuffer old(found.bytes);
  BackupResult backup = BackupResult::NO_NAME;
  if (!old.get()) {
    log << Move(kBackupRow, 0) << "Out of memory.\n";
    nothingWritten(log, kBackupRow + 1);
    return;
  }
  if (pickBackupName(backupName)) {
    log << Move(kBackupRow, 0) << "Backup: " << backupName << '\n';
    log << "Backing up...\n";
    readMemory(found, old.get());
    backup = writeBackup(backupName, old.get(), found.bytes);
  }
  if (backup != BackupResult::DONE) {
    log << Move(kBackupRow + 1, 0) << backupFailure(backup);
    nothingWritten(log, kBackupRow + 2);
    return;
  }
  log << Move(kBackupRow + 1, 0) << "Backup verified.\n";

  log << Move(kConfirmRow, 0) << "Write save.sav onto the\n";
  log << (found.flash ? found.flash->name : "SRAM/FRAM") << "?\n";
  log << "A: write   B: cancel\n";
  if (!confirmed()) {
    log << Move(kWriteRow, 0) << "Cancelled.\n";
    nothingWritten(log, kWriteRow + 1);
    return;
  }

  PercentLine progress(log, kWriteRow);
  progress.show(0, bytes);
  WriteOutcome outcome = writeMemory(found, save.get(), bytes, progress);
  if (outcome.result == WriteOutcome::Result::Done) {
    log << Move(kWriteRow + 1, 0) << "Verifying...\n";
    outcome = verifyMemory(found, save.get(), bytes);
  }
  if (outcome.result == WriteOutcome::Result::Done) {
    log << Move(kWriteRow + 2, 0) << "Done. Verified.\n";
  } else {
    reportFailure(log, outcome, backupName);
  }
}
