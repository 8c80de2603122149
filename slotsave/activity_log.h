// slotsave.log beside the program: one line for every action, appended, so that an owner can
// tell later what was copied from which game, into which file, and how it ended. Card files
// cannot be appended to in place, so the log is written anew as slotsave.lgn with the line at
// its end and renamed over the old one. Whatever goes wrong here, the action it tells of stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "backup_memory.h"

struct Cartridge;

struct LogEntry {
  const char* action;        // "backup", "rom copy", "restore"
  const char* kind = "";     // "128Kbyte Flash (Sanyo)"; empty: the kind the cartridge was found to have
  char file[20] = {};        // the file written or read; empty when none
  std::size_t bytes = 0;
  std::uint32_t crc = 0;
  bool hasCrc = false;
  // "written ..." when the action wrote what it was asked to; otherwise why not: "already on the
  // card", "refused: ...", "failed: ...", "cancelled".
  const char* result = "";
  char backup[20] = {};      // the copy of the cartridge's save a restore made first; empty when none
};

inline void copyLogName(char (&to)[20], const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t kept = length < sizeof to ? length : sizeof to - 1;
  std::memcpy(to, name, kept);
  to[kept] = '\0';
}
inline void setLogFile(LogEntry& entry, const char* name) { copyLogName(entry.file, name); }
inline void setLogBackup(LogEntry& entry, const char* name) { copyLogName(entry.backup, name); }

// Whether the action did what it was asked: the owner may go straight on. Anything else is a
// message to be read first.
inline bool wroteAll(const LogEntry& entry) { return std::strncmp(entry.result, "written", 7) == 0; }

// The kind and chip as the log names them: "128Kbyte Flash (Sanyo)".
struct KindText {
  char text[40];
};
KindText kindText(SaveKind kind, const FoundMemory& chip);

inline constexpr const char* kLogName = "slotsave.log";

// Adds the line; false when the card did not take it (nothing else is affected).
bool appendLog(const Cartridge& cart, const LogEntry& entry);
