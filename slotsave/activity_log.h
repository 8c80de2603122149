// slotsave.log beside the program: one line for every action, appended, so that an owner can
// tell later what was copied from which game, into which file, and how it ended. Card files
// cannot be appended to in place, so the log is written anew as slotsave.lgn with the line at
// its end and renamed over the old one. Whatever goes wrong here, the action it tells of stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct Cartridge;

struct LogEntry {
  const char* action;        // "backup", "rom copy", "restore"
  const char* kind = "";     // "128Kbyte Flash (Sanyo)"; empty for the ROM
  char file[20] = {};        // the file written or read; empty when none
  std::size_t bytes = 0;
  std::uint32_t crc = 0;
  bool hasCrc = false;
  const char* result = "";   // "written", "already on the card", "refused: ..."
};

inline void setLogFile(LogEntry& entry, const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t kept = length < sizeof entry.file ? length : sizeof entry.file - 1;
  std::memcpy(entry.file, name, kept);
  entry.file[kept] = '\0';
}

inline constexpr const char* kLogName = "slotsave.log";

// Adds the line; false when the card did not take it (nothing else is affected).
bool appendLog(const Cartridge& cart, const LogEntry& entry);
