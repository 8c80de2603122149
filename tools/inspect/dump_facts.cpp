/*
 * Turns the raw bytes of a ROM-window dump and of a save file into facts, passing header parsing,
 * real-size measurement and the save-string search to the gba library. judgeRom sizes the ROM
 * first, searches only that prefix for the save string, and measures again if EEPROM is declared.
 * judgeSave strips any trailer, then tests for blankness and mirrored halves, and takes the
 * emulator size from the ROM's declared kind.
 */
#include "dump_facts.h"

#include <algorithm>
#include <cstring>

#include "gba/header.h"
#include "gba/rom_size.h"
#include "gba/save_string.h"

namespace inspect {

namespace {

// Maps the gba library's declared kind onto the report's own enum; None becomes Unknown.
SaveType typeOf(gba::DeclaredSave kind) {
  switch (kind) {
    case gba::DeclaredSave::Sram: return SaveType::Sram;
    case gba::DeclaredSave::Flash64K: return SaveType::Flash64K;
    case gba::DeclaredSave::Flash128K: return SaveType::Flash128K;
    case gba::DeclaredSave::Eeprom: return SaveType::Eeprom;
    case gba::DeclaredSave::None: break;
  }
  return SaveType::Unknown;
}

}  // namespace

std::string_view nameOf(SaveType type) {
  switch (type) {
    case SaveType::Sram: return "sram";
    case SaveType::Flash64K: return "flash64k";
    case SaveType::Flash128K: return "flash128k";
    case SaveType::Eeprom: return "eeprom";
    case SaveType::Unknown: break;
  }
  return "unknown";
}

RomHeader readHeader(Bytes rom) {
  const gba::Header parsed = gba::parseHeader(rom.data(), rom.size());
  RomHeader h;
  h.title = parsed.title;
  h.gameCode = parsed.gameCode;
  h.maker = parsed.maker;
  h.version = parsed.version;
  h.ok = parsed.ok();
  return h;
}

std::uint64_t realRomSize(Bytes rom, bool eepromCartridge) { return gba::realRomSize(rom, eepromCartridge); }

SaveDeclaration findSaveDeclaration(Bytes rom) {
  const gba::SaveString found = gba::findSaveString(rom.data(), rom.size(), rom.size());
  if (found.kind == gba::DeclaredSave::None) return {};
  return {typeOf(found.kind), std::string(found.text)};
}

RomFacts judgeRom(Bytes rom) {
  RomFacts facts;
  facts.size = rom.size();
  facts.header = readHeader(rom);
  // The string is looked for in what looks like ROM; when it names an EEPROM, the chip's part of
  // the window is no longer taken for ROM.
  facts.romSize = realRomSize(rom);
  facts.save = findSaveDeclaration(rom.first(facts.romSize));
  if (facts.save.type == SaveType::Eeprom) facts.romSize = realRomSize(rom, true);
  facts.emptySlot = facts.romSize == 0;
  return facts;
}

bool isSaveSize(std::uint64_t bytes) {
  return bytes == 512 || bytes == 8 * 1024 || bytes == 32 * 1024 || bytes == 64 * 1024 || bytes == 128 * 1024;
}

std::optional<std::uint64_t> saveBytesOf(std::uint64_t bytes) {
  // Largest size first, so a file matches the biggest save it can hold: 65552 bytes is too small
  // for 131072, then gives 65536 with a 16-byte trailer, provided 16 is within kLargestTrailer.
  for (const std::uint64_t size : {128 * 1024, 64 * 1024, 32 * 1024, 8 * 1024, 512}) {
    if (bytes >= size && bytes - size <= kLargestTrailer) return size;
  }
  return std::nullopt;
}

SaveFacts judgeSave(Bytes file, const RomFacts* rom) {
  SaveFacts facts;
  facts.size = file.size();
  // A file that no save size fits gets trailer 0, so the whole file is judged as the save; an
  // exact 32768 also gives 32768 - 32768 = 0.
  facts.trailer = facts.size - saveBytesOf(facts.size).value_or(facts.size);
  const Bytes save = file.first(facts.saveSize());
  const auto allAre = [&](std::uint8_t value) {
    return std::all_of(save.begin(), save.end(), [value](std::uint8_t b) { return b == value; });
  };
  // all_of holds on an empty range, so the emptiness test keeps a zero-byte file from counting as
  // blank.
  facts.blank = !save.empty() && (allAre(0xFF) || allAre(0x00));
  const auto halvesMatch = [&] {
    const std::size_t half = save.size() / 2;
    // Compares the first half with the second; only 64 KiB and 128 KiB saves are tested, as
    // halvesEqual and banksEqual.
    return std::memcmp(save.data(), save.data() + half, half) == 0;
  };
  if (save.size() == 64 * 1024) facts.halvesEqual = halvesMatch();
  if (save.size() == 128 * 1024) facts.banksEqual = halvesMatch();

  // Without a ROM, the declared kind is taken as Unknown.
  switch (rom ? rom->save.type : SaveType::Unknown) {
    case SaveType::Sram: facts.emulatorSize = 32 * 1024; break;
    case SaveType::Flash64K: facts.emulatorSize = 64 * 1024; break;
    case SaveType::Flash128K: facts.emulatorSize = 128 * 1024; break;
    case SaveType::Eeprom:
      // Only a file of an EEPROM's own size can be that chip's save; the program's dumps never are.
      if (save.size() == 512 || save.size() == 8 * 1024) facts.emulatorSize = save.size();
      break;
    case SaveType::Unknown:
      // Equal halves of a blank dump are no evidence of a 32 KiB chip.
      facts.emulatorSize = facts.halvesEqual && !facts.blank ? 32 * 1024 : save.size();
      break;
  }
  return facts;
}

}  // namespace inspect
