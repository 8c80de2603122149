#include "activity_log.h"

#include <cstdio>

#include "ds/clock.h"
#include "identify.h"

namespace {

constexpr const char* kNewLog = "slotsave.lgn";

// What the cartridge was found to hold, for a line whose action named no kind (the copy of the
// game, a refusal): every line says which save the game has.
KindText foundKind(const Cartridge& cart) {
  if (cart.kind) return kindText(*cart.kind, cart.chip);
  KindText t;
  const bool eeprom = cart.finding == Cartridge::Finding::EepromUnknown;
  const bool none = cart.finding == Cartridge::Finding::NoneFound;
  std::snprintf(t.text, sizeof t.text, "%s", eeprom ? "EEPROM, size not known" : none ? "none found" : "not known");
  return t;
}

// The log line, tab-separated so that a spreadsheet splits it: date and time, game code, title,
// save kind and chip, action, file, bytes, CRC32, result (with the backup a restore made).
int formatLine(char* line, std::size_t size, const Cartridge& cart, const LogEntry& entry) {
  ds::ClockTime now{};
  char when[24] = "no clock";
  if (ds::readClock(now)) {
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
  }
  char crc[12] = "";
  if (entry.hasCrc) std::snprintf(crc, sizeof crc, "%08lX", static_cast<unsigned long>(entry.crc));
  const KindText found = foundKind(cart);
  return std::snprintf(line, size, "%s\t%s\t%s\t%s\t%s\t%s\t%lu\t%s\t%s%s%s\n", when, cart.header.gameCode,
                       cart.header.title, *entry.kind ? entry.kind : found.text, entry.action, entry.file,
                       static_cast<unsigned long>(entry.bytes), crc, entry.result, *entry.backup ? "; backup: " : "",
                       entry.backup);
}

}  // namespace

KindText kindText(SaveKind kind, const FoundMemory& chip) {
  KindText t;
  if (chip.flash && isFlash(kind)) {
    std::snprintf(t.text, sizeof t.text, "%s (%s)", kindName(kind), chip.flash->maker);
  } else {
    std::snprintf(t.text, sizeof t.text, "%s", kindName(kind));
  }
  return t;
}

bool appendLog(const Cartridge& cart, const LogEntry& entry) {
  char line[256];
  const int length = formatLine(line, sizeof line, cart, entry);
  if (length <= 0) return false;

  // A new log that a power cut kept from its name is the latest one.
  FILE* old = std::fopen(kLogName, "rb");
  if (!old && std::rename(kNewLog, kLogName) == 0) old = std::fopen(kLogName, "rb");
  std::remove(kNewLog);

  FILE* out = std::fopen(kNewLog, "wb");
  if (!out) {
    if (old) std::fclose(old);
    return false;
  }
  bool ok = true;
  if (old) {
    char chunk[512];
    for (std::size_t got; ok && (got = std::fread(chunk, 1, sizeof chunk, old)) > 0;) {
      ok = std::fwrite(chunk, 1, got, out) == got;
    }
    std::fclose(old);
  }
  const auto bytes = static_cast<std::size_t>(length < static_cast<int>(sizeof line) ? length : sizeof line - 1);
  ok = ok && std::fwrite(line, 1, bytes, out) == bytes;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::remove(kNewLog);  // the old log stays as it was
    return false;
  }
  // Between these two a power cut leaves only the new log, under its own name: taken up above.
  if (old) std::remove(kLogName);
  return std::rename(kNewLog, kLogName) == 0;
}
