/*
 * Picks a free backup name by trying each numbered name in turn until one fails to open. It writes
 * the data, closes the file, reopens it and compares it in fixed chunks. writeBackup chains the
 * write and the read-back, and removes a file that was created but then failed either step.
 */
#include "backup_file.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kMostBackups = 999;
// The chunk is static, so a 4 KiB buffer never sits on the stack.
constexpr std::size_t kReadBackBytes = 4 * 1024;

// Any name that cannot be opened for reading counts as free.
bool exists(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

BackupResult writeWhole(const char* name, const std::uint8_t* data, std::size_t bytes) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return BackupResult::NO_FILE;
  const bool written = std::fwrite(data, 1, bytes, file) == bytes;
  // A failing close counts as a failed write, since buffered bytes may not have reached the card.
  const bool closed = std::fclose(file) == 0;
  return written && closed ? BackupResult::DONE : BackupResult::WRITE_FAILED;
}

BackupResult readBack(const char* name, const std::uint8_t* data, std::size_t bytes) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return BackupResult::READ_BACK;
  static std::uint8_t chunk[kReadBackBytes];
  std::size_t at = 0;
  bool same = true;
  while (same && at < bytes) {
    // Each read takes whatever remains, up to the chunk size: 10000 bytes are read as 4096, 4096,
    // then 1808.
    const std::size_t want = bytes - at < kReadBackBytes ? bytes - at : kReadBackBytes;
    same = std::fread(chunk, 1, want, file) == want && std::memcmp(chunk, data + at, want) == 0;
    at += want;
  }
  // Nothing may follow the copy.
  same = same && std::fread(chunk, 1, 1, file) == 0;
  std::fclose(file);
  return same ? BackupResult::DONE : BackupResult::READ_BACK;
}

}  // namespace

// Numbers are tried from 001 upward, so a gap is reused: with 001 and 003 present, 002 is picked.
bool pickBackupName(char (&name)[kBackupNameBytes]) {
  for (unsigned n = 1; n <= kMostBackups; ++n) {
    std::snprintf(name, kBackupNameBytes, "backup-%03u.sav", n);
    if (!exists(name)) return true;
  }
  return false;
}

BackupResult writeBackup(const char* name, const std::uint8_t* data, std::size_t bytes) {
  BackupResult result = writeWhole(name, data, bytes);
  if (result == BackupResult::DONE) result = readBack(name, data, bytes);
  // NO_FILE left nothing on the card; WRITE_FAILED and READ_BACK remove the incomplete or
  // mismatched file.
  if (result != BackupResult::DONE && result != BackupResult::NO_FILE) std::remove(name);
  return result;
}
