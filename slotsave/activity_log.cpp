#include "activity_log.h"

#include <cstdio>

#include "ds/clock.h"
#include "identify.h"

namespace {

constexpr const char* kNewLog = "slotsave.lgn";

// The log line, tab-separated so that a spreadsheet splits it: date and time, game code, title,
// save kind and chip, action, file, bytes, CRC32, result.
int formatLine(char* line, std::size_t size, const Cartridge& cart, const LogEntry& entry) {
  ds::ClockTime now{};
  char when[24] = "no clock";
  if (ds::readClock(now)) {
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
  }
  char crc[12] = "";
  if (entry.hasCrc) std::snprintf(crc, sizeof crc, "%08lX", static_cast<unsigned long>(entry.crc));
  return std::snprintf(line, size, "%s\t%s\t%s\t%s\t%s\t%s\t%lu\t%s\t%s\n", when, cart.header.gameCode,
                       cart.header.title, entry.kind, entry.action, entry.file,
                       static_cast<unsigned long>(entry.bytes), crc, entry.result);
}

}  // namespace

bool appendLog(const Cartridge& cart, const LogEntry& entry) {
  char line[192];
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
