#include "dump_facts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace inspect {

namespace {

constexpr std::size_t kTitle = 0xA0, kGameCode = 0xAC, kMaker = 0xB0, kFixed = 0xB2, kVersion = 0xBC,
                      kComplement = 0xBD, kHeaderEnd = 0xC0;
constexpr std::uint8_t kFixedValue = 0x96;

// A trailing run of open bus shorter than this may be the ROM's own data.
constexpr std::uint64_t kMinOpenBusRun = 4096;

// On the DS a read past the ROM's end returns the halfword (offset / 2) & 0xFFFF, stored low byte
// first in the dump. With the slot empty at the 10-cycle setting the bus reads that value OR 0xFE08.
std::uint8_t openBusByte(std::uint64_t offset, std::uint16_t orMask = 0) {
  const auto halfword = static_cast<std::uint16_t>(((offset / 2) & 0xFFFF) | orMask);
  return static_cast<std::uint8_t>(offset & 1 ? halfword >> 8 : halfword);
}

// The 8 bytes of open bus at `offset` (a multiple of 8) as this machine loads them.
std::uint64_t openBusWord(std::uint64_t offset) {
  static_assert(std::endian::native == std::endian::little, "dumps and words are both little-endian");
  std::uint64_t word = 0;
  for (unsigned i = 0; i < 4; ++i) word |= static_cast<std::uint64_t>((offset / 2 + i) & 0xFFFF) << (16 * i);
  return word;
}

// Where the trailing run of open bus begins, on a halfword boundary (the bus drives halfwords).
std::uint64_t openBusRunStart(Bytes rom) {
  const std::uint64_t size = rom.size();
  std::uint64_t start = size;
  while (start % 8 != 0 && rom[start - 1] == openBusByte(start - 1)) --start;
  if (start % 8 == 0) {
    // Four halfwords at a time: the run is most of a 32 MiB window when the ROM is small.
    while (start >= 8) {
      std::uint64_t word;
      std::memcpy(&word, &rom[start - 8], 8);
      if (word != openBusWord(start - 8)) break;
      start -= 8;
    }
  }
  while (start > 0 && rom[start - 1] == openBusByte(start - 1)) --start;
  if (start == size) return size;
  start += start & 1;
  // Open bus reads 0xFFFF in the last halfword of every 128 KiB, where ROMs padded with 0xFF end:
  // that halfword is the ROM's own, as no ROM ends 2 bytes short of a 128 KiB boundary.
  if (start < size && start > 0 && ((start / 2) & 0xFFFF) == 0xFFFF) start += 2;
  return start;
}

bool wholly(Bytes rom, std::uint16_t orMask) {
  for (std::uint64_t i = 0; i < rom.size(); ++i) {
    if (rom[i] != openBusByte(i, orMask)) return false;
  }
  return true;
}

std::uint64_t powerOfTwoAtLeast(std::uint64_t n) {
  std::uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

std::string text(Bytes rom, std::size_t offset, std::size_t length) {
  std::string s;
  for (std::size_t i = offset; i < offset + length && i < rom.size(); ++i) {
    const std::uint8_t c = rom[i];
    s.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : c == 0 ? '\0' : '?');
  }
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  std::replace(s.begin(), s.end(), '\0', '?');  // a NUL inside the text is not printable either
  return s;
}

struct LibraryName {
  std::string_view name;
  SaveType type;
};
// "SRAM_F_V" before "SRAM_V" does not matter: neither is a prefix of the other.
constexpr std::array<LibraryName, 6> kLibraryNames{{
    {"SRAM_V", SaveType::Sram},
    {"SRAM_F_V", SaveType::Sram},
    {"FLASH_V", SaveType::Flash64K},
    {"FLASH512_V", SaveType::Flash64K},
    {"FLASH1M_V", SaveType::Flash128K},
    {"EEPROM_V", SaveType::Eeprom},
}};
constexpr std::size_t kVersionDigits = 3;

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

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
  RomHeader h;
  h.title = text(rom, kTitle, 12);
  h.gameCode = text(rom, kGameCode, 4);
  h.maker = text(rom, kMaker, 2);
  if (rom.size() < kHeaderEnd) return h;
  h.version = rom[kVersion];
  std::uint8_t sum = 0;
  for (std::size_t i = kTitle; i < kComplement; ++i) sum = static_cast<std::uint8_t>(sum + rom[i]);
  const auto complement = static_cast<std::uint8_t>(-sum - 0x19);
  h.ok = rom[kFixed] == kFixedValue && rom[kComplement] == complement;
  return h;
}

std::uint64_t realRomSize(Bytes rom) {
  const std::uint64_t size = rom.size();
  const std::uint64_t openBus = openBusRunStart(rom);
  if (openBus == 0 || size - openBus >= kMinOpenBusRun) return openBus;
  if (wholly(rom, 0xFE08)) return 0;

  // Other dumpers fill past the end with 0xFFFF or 0x0000: the ROM is the data before that fill,
  // rounded up to the power of two ROM chips come in (the ROM's own last bytes may be fill too).
  const std::uint8_t last = rom.empty() ? 0 : rom.back();
  if (last != 0xFF && last != 0x00) return size;
  std::uint64_t data = size;
  while (data > 0 && rom[data - 1] == last) --data;
  if (data == 0) return 0;
  return std::min(powerOfTwoAtLeast(data), size);
}

SaveDeclaration findSaveDeclaration(Bytes rom) {
  for (std::size_t at = 0; at + 6 <= rom.size(); at += 4) {
    const std::uint8_t first = rom[at];
    if (first != 'S' && first != 'F' && first != 'E') continue;
    for (const LibraryName& lib : kLibraryNames) {
      if (at + lib.name.size() > rom.size() || std::memcmp(&rom[at], lib.name.data(), lib.name.size()) != 0) continue;
      std::string found(lib.name);
      for (std::size_t i = at + lib.name.size();
           i < rom.size() && found.size() < lib.name.size() + kVersionDigits && isDigit(rom[i]); ++i) {
        found.push_back(static_cast<char>(rom[i]));
      }
      return {lib.type, found};
    }
  }
  return {};
}

RomFacts judgeRom(Bytes rom) {
  RomFacts facts;
  facts.size = rom.size();
  facts.header = readHeader(rom);
  facts.romSize = realRomSize(rom);
  facts.emptySlot = facts.romSize == 0;
  facts.save = findSaveDeclaration(rom.first(facts.romSize));
  return facts;
}

bool isSaveSize(std::uint64_t bytes) {
  return bytes == 512 || bytes == 8 * 1024 || bytes == 32 * 1024 || bytes == 64 * 1024 || bytes == 128 * 1024;
}

std::optional<std::uint64_t> saveBytesOf(std::uint64_t bytes) {
  for (const std::uint64_t size : {128 * 1024, 64 * 1024, 32 * 1024, 8 * 1024, 512}) {
    if (bytes >= size && bytes - size <= kLargestTrailer) return size;
  }
  return std::nullopt;
}

SaveFacts judgeSave(Bytes file, const RomFacts* rom) {
  SaveFacts facts;
  facts.size = file.size();
  facts.trailer = facts.size - saveBytesOf(facts.size).value_or(facts.size);
  const Bytes save = file.first(facts.saveSize());
  const auto allAre = [&](std::uint8_t value) {
    return std::all_of(save.begin(), save.end(), [value](std::uint8_t b) { return b == value; });
  };
  facts.blank = !save.empty() && (allAre(0xFF) || allAre(0x00));
  const auto halvesMatch = [&] {
    const std::size_t half = save.size() / 2;
    return std::memcmp(save.data(), save.data() + half, half) == 0;
  };
  if (save.size() == 64 * 1024) facts.halvesEqual = halvesMatch();
  if (save.size() == 128 * 1024) facts.banksEqual = halvesMatch();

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
