/*
 * Carries out the menu's two slot actions and the chip checks made before a backup. A backup reads
 * the save twice into heap buffers through readSave and refuses on any differing byte. It then
 * hands the first copy to storeNew wrapped in SaveContent. A game copy hands storeNew a
 * RomContent, which reads the ROM from the slot on each pass and shows progress. Both report the
 * Stored result through reportStore and return a LogEntry filled from it for the caller to log.
 * One checkChipFor overload probes under a window the caller holds; the other holds a window
 * itself and then calls the first.
 */
#include "actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cartridge_writer.h"
#include "ds/memory.h"
#include "eeprom.h"
#include "gba/rom_size.h"
#include "heap_buffer.h"
#include "held_window.h"
#include "save_file.h"
#include "slot_timing.h"

namespace {

// The step at which RomContent shows progress.
constexpr std::size_t kMiB = 1024 * 1024;

// A save already read into memory.
class SaveContent : public Content {
 public:
  // Keeps only the pointer, so the bytes must stay alive while storeNew runs; in backUpSave they
  // are the `first` buffer, which outlives the store.
  SaveContent(const std::uint8_t* data, std::size_t bytes) : data_(data), bytes_(bytes) {}
  std::size_t bytes() const override { return bytes_; }
  // Every pass gets the same bytes, and nothing is checked: the caller keeps `at + size` within
  // bytes().
  void read(Pass, std::size_t at, std::uint8_t* to, std::size_t size) override { std::memcpy(to, data_ + at, size); }

 private:
  const std::uint8_t* data_;
  std::size_t bytes_;
};

// The cartridge's ROM, read from the slot at every pass: the file read back is compared with a
// second read of the cartridge, not with the first. Past `readable` (an EEPROM's 256 bytes at
// the top of a 32 MiB window) a fixed fill, never the chip's floating lines. Progress at every MiB.
class RomContent : public Content {
 public:
  // `bytes` is the file's size and `readable` the offset up to which the slot is read; bytes from
  // `readable` up get the fill.
  RomContent(mapstream& top, int row, std::size_t bytes, std::size_t readable)
      : top_(top), row_(row), bytes_(bytes), readable_(readable) {}
  std::size_t bytes() const override { return bytes_; }
  void read(Pass pass, std::size_t at, std::uint8_t* to, std::size_t size) override {
    // The ROM is read as 16-bit halfwords, low byte first, so `at` and `size` are taken as even.
    // For example, at = 6 reads GBA_ROM[3] into to[0] and to[1].
    for (std::size_t i = 0; i < size; i += 2) {
      // The test is made on each halfword's first byte, so both of its bytes are filled together.
      if (at + i >= readable_) {
        to[i] = to[i + 1] = gba::kEepromTopFill;
        continue;
      }
      const std::uint16_t h = ds::GBA_ROM[(at + i) / 2];
      to[i] = static_cast<std::uint8_t>(h);
      to[i + 1] = static_cast<std::uint8_t>(h >> 8);
    }
    const std::size_t done = at + size;
    // Progress shows on the first chunk, on any chunk that crosses a MiB boundary, and on the
    // last. For example, at = 0xFF000 with size 0x2000 gives done = 0x101000, whose MiB index is 1
    // against 0, so it is shown.
    if (at == 0 || done / kMiB != at / kMiB || done == bytes_) show(pass, done);
  }

 private:
  // The percentage is done * 100 / bytes_: 2 MiB done of 8 MiB shows 25%.
  void show(Pass pass, std::size_t done) {
    // Any pass other than Writing or Checking is shown as comparing.
    const char* what = pass == Pass::Writing ? "Copying..." : pass == Pass::Checking ? "Checking..." : "Comparing...";
    // Each call moves back to the same row, so the line is rewritten in place.
    top_ << Move(row_, 0) << what << ' ' << static_cast<unsigned>(done * 100 / bytes_) << "%\n";
  }

  mapstream& top_;
  int row_;
  std::size_t bytes_;
  std::size_t readable_;
};

// Screen text for a failed store. Written and AlreadyThere get the empty string because
// reportStore words those cases itself.
const char* storeFailure(Stored::Result result) {
  switch (result) {
    case Stored::Result::NoName: return "No free name: every number\nup to 99 is taken.\n";
    case Stored::Result::NoFile: return "Unable to create the file.\n";
    case Stored::Result::WriteFailed: return "Write failed. Card full?\n";
    case Stored::Result::ReadBack: return "The file did not read back\nas written: it is removed.\n";
    case Stored::Result::NoMemory: return "Out of memory.\n";
    case Stored::Result::Written:
    case Stored::Result::AlreadyThere: break;
  }
  return "";
}

// The Written text begins with "written", the prefix wroteAll tests for; every other result must
// not begin that way.
const char* logResult(Stored::Result result) {
  switch (result) {
    case Stored::Result::Written: return "written and read back";
    case Stored::Result::AlreadyThere: return "already on the card";
    case Stored::Result::NoName: return "failed: no free name";
    case Stored::Result::NoFile: return "failed: file not created";
    case Stored::Result::WriteFailed: return "failed: write (card full?)";
    case Stored::Result::ReadBack: return "failed: read back";
    case Stored::Result::NoMemory: return "failed: out of memory";
  }
  return "";
}

// Reports a store on the screen from `row`; the log entry's fields from it.
void reportStore(mapstream& top, int row, const Stored& stored, std::size_t bytes, LogEntry& entry) {
  // setLogFile keeps at most 19 characters of the name.
  setLogFile(entry, stored.name.text);
  entry.bytes = bytes;
  entry.result = logResult(stored.result);
  // snprintf cuts any longer text to fit the 40 bytes.
  char line[40];
  switch (stored.result) {
    case Stored::Result::Written:
      top << Move(row, 0) << "Saved " << stored.name.text << '\n';
      std::snprintf(line, sizeof line, "%lu bytes, CRC32 %08lX\n", static_cast<unsigned long>(bytes),
                    static_cast<unsigned long>(stored.crc));
      top << line << "Done. Read back and verified.\n";
      break;
    case Stored::Result::AlreadyThere:
      top << Move(row, 0) << stored.name.text << " already holds\n";
      std::snprintf(line, sizeof line, "these bytes (CRC32 %08lX):\n", static_cast<unsigned long>(stored.crc));
      top << line << "nothing was written.\n";
      break;
    default:
      // Every failing result lands here, with the text from storeFailure.
      top << Move(row, 0) << storeFailure(stored.result);
      break;
  }
}

// A backup stored under a number: an emulator and "Restore" look for CODE.sav only, which holds
// an older save. Said from `row`; the next free row.
int sayNewest(mapstream& top, int row, const char* code, const char* written) {
  // Sized like a stored name, so CODE.sav compares against names as storeNew writes them.
  char plain[sizeof(FileName::text)];
  std::snprintf(plain, sizeof plain, "%s.sav", code);
  // When the store used the plain name, nothing is said and the caller's row is unchanged.
  if (std::strcmp(plain, written) == 0) return row;
  top << Move(row, 0) << "Newest: " << written << ".\n";
  top << "Emulators and Restore take\n";
  top << plain << ": rename it on a PC.\n";
  return row + 4;
}

// The two reads of a save: they must agree, or nothing is written.
bool readSave(SaveKind kind, const FoundMemory& chip, std::uint8_t* to, std::size_t bytes,
              const char*& failure) {
  // For SRAM and flash, the read is taken as always succeeding.
  if (!isEeprom(kind)) {
    readMemory(chip, to, bytes);
    return true;
  }
  // EEPROM timing is set only for the read, and Safe is restored whatever the outcome.
  setSlotTiming(SlotTiming::Eeprom);
  // Eeprom512 reads 512 bytes; the other EEPROM kind reads 8K.
  const EepromRead read = readEeprom(kind == SaveKind::Eeprom512 ? EepromSize::Bytes512 : EepromSize::Bytes8K, to);
  setSlotTiming(SlotTiming::Safe);
  // Out of memory, nothing was tried. Every other failure may leave the chip in a state only
  // switching off ends, and the reader takes no request until then. ("No EEPROM answered at
  // this size." is the screen's whole width: the next line starts below it without a newline,
  // which would leave an empty row.)
  switch (read) {
    case EepromRead::Done: return true;
    case EepromRead::NoMemory: failure = "Out of memory.\n"; break;
    case EepromRead::NothingAnswered:
      failure = "No EEPROM answered at this size."
                "Switch the DS off before\ntrying again.\n";
      break;
    case EepromRead::SizeLooksWrong:
      failure = "The size looks wrong: the chip\nanswers as a 512byte EEPROM.\n"
                "Switch the DS off before\ntrying again.\n";
      break;
    case EepromRead::NoAnswer:
      failure = "The EEPROM read did not finish.\nSwitch the DS off before\ntrying again.\n";
      break;
    case EepromRead::Stopped:
      failure = "EEPROM reading stopped after\nan earlier failure.\nSwitch the DS off before\ntrying again.\n";
      break;
  }
  // `failure` is set only on failing paths; on success the caller's value stays.
  return false;
}

}  // namespace

void clearActionRows(mapstream& top) {
  for (int row = kActionRow; row < 24; ++row) top << Move(row, 0) << '\n';
}

// Does nothing for EEPROM kinds and leaves `chip` untouched.
bool checkChipFor(mapstream& top, int row, SaveKind kind, HeldWindow& window, FoundMemory& chip) {
  if (isEeprom(kind)) return true;  // nothing on the chip tells: the owner's word is taken
  const Probed probed = probeChip(kind == SaveKind::Sram ? Probe::Sram : Probe::Flash, window);
  // `chip` is assigned before the stop test, so the caller sees the probe's verdict even when it
  // stopped.
  chip = probed.found;
  if (probed.stop.why != ProbeStop::Why::None) {
    showProbeStop(top, row, probed.stop);
    return false;
  }
  char line[40];
  if (kind == SaveKind::Sram) {
    // Only the Sram verdict passes for the SRAM kind; NotSram means the test write did not take.
    if (chip.verdict == FoundMemory::Verdict::Sram) return true;
    top << Move(row, 0) << "No SRAM/FRAM: a test write\ndid not take.\n";
    return false;
  }
  // A known flash chip must also match the picked size. A 128K chip picked as Flash64K is refused,
  // with its name shown.
  switch (chip.verdict) {
    case FoundMemory::Verdict::Flash:
      if (chip.flash->bytes() == kindBytes(kind)) return true;
      top << Move(row, 0) << "Found " << chipName(*chip.flash).text << ",\n";
      top << "not " << kindName(kind) << ".\n";
      return false;
    case FoundMemory::Verdict::UnknownFlash:
      std::snprintf(line, sizeof line, "Unknown flash chip, ID %02X %02X.\n", chip.maker, chip.device);
      top << Move(row, 0) << line;
      return false;
    // NoFlash, and any verdict not handled above, is reported as no answer.
    default:
      top << Move(row, 0) << "No flash chip answers.\n";
      return false;
  }
}

// An EEPROM kind returns before a window is held, so nothing is read from the slot. The window is
// local and lasts only for this check.
bool checkChipFor(mapstream& top, int row, SaveKind kind, FoundMemory& chip) {
  if (isEeprom(kind)) return true;
  HeldWindow window;
  const ProbeStop unheld = holdForProbe(window);
  if (unheld.why == ProbeStop::Why::None) return checkChipFor(top, row, kind, window, chip);
  showProbeStop(top, row, unheld);
  return false;
}

LogEntry backUpSave(mapstream& top, const Cartridge& cart, SaveKind kind, const FoundMemory& chip,
                    const char* kindText) {
  LogEntry entry{"backup", kindText};
  // An SRAM not probed (the ROM and the game table agree on it) is read whole, its size then
  // told by its halves.
  const bool sizeFromHalves = kind == SaveKind::Sram && chip.bytes == 0;
  // An unprobed SRAM is read at 2 × 32 KiB = 64 KiB. A probed SRAM uses its found 32 or 64 KiB.
  // Flash and EEPROM use the kind's size.
  std::size_t bytes = kind == SaveKind::Sram ? (sizeFromHalves ? 2 * kindBytes(kind) : chip.bytes) : kindBytes(kind);
  top << Move(kActionRow, 0) << "Back up: " << kindName(kind) << '\n';
  if (isEeprom(kind)) top << "(EEPROM: untried on real carts)\n";
  top << Move(kActionRow + 2, 0) << "Reading twice...\n";

  // Both buffers are full size, because the reads are compared byte by byte.
  HeapBuffer first(bytes), second(bytes);
  if (!first.get() || !second.get()) {
    top << Move(kActionRow + 3, 0) << "Out of memory.\n";
    entry.result = "failed: out of memory";
    return entry;
  }
  const char* failure = "";
  // The second read is skipped when the first fails; `failure` holds the failing read's text.
  if (!readSave(kind, chip, first.get(), bytes, failure) ||
      !readSave(kind, chip, second.get(), bytes, failure)) {
    top << Move(kActionRow + 3, 0) << failure << "Nothing was written.\n";
    entry.result = "failed: the save could not be read";
    return entry;
  }
  // Any single differing byte refuses the whole backup, and only the first such offset is
  // reported.
  for (std::size_t i = 0; i < bytes; ++i) {
    if (first.get()[i] == second.get()[i]) continue;
    char line[48];
    std::snprintf(line, sizeof line, "The two reads differ at 0x%05lX.\n", static_cast<unsigned long>(i));
    top << Move(kActionRow + 3, 0) << line;
    top << "A dirty contact? Clean the\n";
    top << "cartridge's contacts, then\n";
    top << "try again. Nothing was written.\n";
    entry.result = "refused: the two reads differ";
    return entry;
  }
  top << Move(kActionRow + 3, 0) << "The two reads agree.\n";
  // The size is settled only after the reads agree. For example, 64 KiB whose halves match is
  // stored as 32 KiB: the first half only.
  if (sizeFromHalves) bytes = sramBytesSeen(first.get());

  // `bytes` may now be smaller than the buffers, which stay allocated until the store is done.
  SaveContent content(first.get(), bytes);
  const Stored stored = storeNew(cart.fileCode, ".sav", content);
  reportStore(top, kActionRow + 4, stored, bytes, entry);
  entry.crc = stored.crc;
  // In both cases a file on the card holds these bytes, so the CRC belongs in the log.
  entry.hasCrc = stored.result == Stored::Result::Written || stored.result == Stored::Result::AlreadyThere;
  // The report takes up to three lines from kActionRow + 4, and the next output starts one row
  // below them.
  int row = kActionRow + 8;
  if (stored.result == Stored::Result::Written) row = sayNewest(top, row, cart.fileCode, stored.name.text);
  // Shown below any lines sayNewest wrote, whenever the save is on the card.
  if (isEeprom(kind) && entry.hasCrc) {
    top << Move(row, 0) << "Load it in an emulator with\n";
    top << "the game to check it.\n";
  }
  return entry;
}

LogEntry copyGame(mapstream& top, const Cartridge& cart) {
  // `kind` stays empty, so the log line names the kind the cartridge was found to have.
  LogEntry entry{"rom copy"};
  top << Move(kActionRow, 0) << "Copy the game: " << cart.fileCode << ".gba\n";
  char line[40];
  std::snprintf(line, sizeof line, "%lu bytes\n", static_cast<unsigned long>(cart.romBytes));
  top << line;
  // The slot is put in Safe timing before any ROM read.
  setSlotTiming(SlotTiming::Safe);
  // Progress is shown on row kActionRow + 2 and the store report from the row below it.
  RomContent content(top, kActionRow + 2, cart.romBytes, cart.romReadable);
  const Stored stored = storeNew(cart.fileCode, ".gba", content);
  reportStore(top, kActionRow + 3, stored, cart.romBytes, entry);
  entry.crc = stored.crc;
  entry.hasCrc = stored.result == Stored::Result::Written || stored.result == Stored::Result::AlreadyThere;
  // Said only when the file is on the card and part of the ROM was filled. For example, romBytes
  // of 32 MiB and romReadable 256 less gives "The last 256 bytes".
  if (entry.hasCrc && cart.romReadable < cart.romBytes) {
    top << Move(kActionRow + 7, 0) << "The last " << static_cast<unsigned>(cart.romBytes - cart.romReadable)
        << " bytes are the\n";
    top << "EEPROM's: written as FF bytes.\n";
  }
  return entry;
}
