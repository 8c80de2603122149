// The copy of the cartridge's memory taken before anything is written to it: a new file beside
// save.sav, under the first free name backup-001.sav ... backup-999.sav, never over another.
#pragma once

#include <cstddef>
#include <cstdint>

enum class BackupResult : std::uint8_t {
  DONE,
  NO_NAME,      // backup-001.sav to backup-999.sav all exist
  NO_FILE,      // the file could not be created
  WRITE_FAILED, // the card did not take every byte (full)
  READ_BACK,    // the file did not read back as written
};

constexpr std::size_t kBackupNameBytes = 16;  // "backup-NNN.sav" and its NUL

// Picks the name into `name`; false when every number is taken.
bool pickBackupName(char (&name)[kBackupNameBytes]);

// Writes `bytes` of `data` to the new file `name`, closes it, reads it back and compares. A
// file that is not a whole, verified copy is removed again.
BackupResult writeBackup(const char* name, const std::uint8_t* data, std::size_t bytes);
