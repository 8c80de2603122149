#include "rom_size.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace gba {

namespace {

std::uint8_t openBusByte(std::uint64_t offset, std::uint16_t orMask = 0) {
  const std::uint16_t halfword = openBusHalfword(offset, orMask);
  return static_cast<std::uint8_t>(offset & 1 ? halfword >> 8 : halfword);
}

// The 8 bytes of open bus at `offset` (a multiple of 8) as this machine loads them.
std::uint64_t openBusWord(std::uint64_t offset) {
  static_assert(std::endian::native == std::endian::little, "dumps and words are both little-endian");
  std::uint64_t word = 0;
  for (unsigned i = 0; i < 4; ++i) word |= static_cast<std::uint64_t>((offset / 2 + i) & 0xFFFF) << (16 * i);
  return word;
}

// Open bus reads 0xFFFF in the last halfword of every 128 KiB, where ROMs padded with 0xFF end:
// that halfword is the ROM's own, as no ROM ends 2 bytes short of a 128 KiB boundary.
std::uint64_t pastPaddingEnd(std::uint64_t start, std::uint64_t size) {
  if (start < size && start > 0 && ((start / 2) & 0xFFFF) == 0xFFFF) start += 2;
  return start;
}

// Where the trailing run of open bus begins, on a halfword boundary (the bus drives halfwords).
std::uint64_t openBusRunStart(std::span<const std::uint8_t> rom) {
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
  return pastPaddingEnd(start, size);
}

bool wholly(std::span<const std::uint8_t> rom, std::uint16_t orMask) {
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

// Whether a halfword is what an EEPROM gives: open bus on every line but bit 0, the chip's.
bool eepromHalfword(std::uint64_t offset, std::uint16_t value) { return (value | 1) == (openBusHalfword(offset) | 1); }

// Whether `part`, at `offset` in the window, reads as an EEPROM throughout.
bool eepromThroughout(std::span<const std::uint8_t> part, std::uint64_t offset) {
  for (std::uint64_t i = 0; i + 1 < part.size(); i += 2) {
    if (!eepromHalfword(offset + i, static_cast<std::uint16_t>(part[i] | part[i + 1] << 8))) return false;
  }
  return true;
}

// The rule over `rom` as it stands, nothing of it an EEPROM's.
std::uint64_t ruleOver(std::span<const std::uint8_t> rom) {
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

// What the bus reads past the ROM's end, on the live bus; or where an EEPROM answers.
enum class Beyond : std::uint8_t { OpenBus, FillFF, Fill00, EmptySlotAt10, Eeprom };

bool matches(Beyond kind, std::uint32_t offset, std::uint16_t value) {
  switch (kind) {
    case Beyond::OpenBus: return value == openBusHalfword(offset);
    case Beyond::FillFF: return value == 0xFFFF;
    case Beyond::Fill00: return value == 0x0000;
    case Beyond::EmptySlotAt10: return value == openBusHalfword(offset, 0xFE08);
    case Beyond::Eeprom: return eepromHalfword(offset, value);
  }
  return false;
}

// Whether [lo, hi) reads as past the ROM's end, by samples: its first halfwords (a ROM ends in
// data, so a block starting inside the ROM shows it at once) and halfwords spread over the rest.
bool looksBeyond(RomReader& rom, Beyond kind, std::uint32_t lo, std::uint32_t hi) {
  constexpr std::uint32_t kFirst = 32, kSpread = 64;
  for (std::uint32_t i = 0; i < kFirst && lo + 2 * i < hi; ++i) {
    if (!matches(kind, lo + 2 * i, rom.halfword(lo + 2 * i))) return false;
  }
  const std::uint32_t step = ((hi - lo) / kSpread) & ~1u;
  if (step <= 2) return true;
  for (std::uint32_t k = 1; k < kSpread; ++k) {
    const std::uint32_t at = lo + k * step;
    if (!matches(kind, at, rom.halfword(at))) return false;
  }
  return true;
}

// The rule over the first `windowBytes` of the window (a power of two, at least 128 KiB).
std::uint32_t sampledIn(RomReader& rom, std::uint32_t windowBytes) {
  // What the window's top reads settles what the bus gives past the end; ROM data there means a
  // ROM as large as the window.
  constexpr std::uint32_t kTopBlock = 64 * 1024, kTopGap = 4096;
  const std::uint32_t topLo = windowBytes - kTopBlock, topHi = windowBytes - kTopGap;
  Beyond kind = Beyond::OpenBus;
  bool found = false;
  for (Beyond candidate : {Beyond::OpenBus, Beyond::FillFF, Beyond::Fill00, Beyond::EmptySlotAt10}) {
    if (looksBeyond(rom, candidate, topLo, topHi)) {
      kind = candidate;
      found = true;
      break;
    }
  }
  if (!found) return windowBytes;

  // Halve the stretch that holds the ROM's end until a few KiB are left, then read them whole
  // from the top down, as the rule over a whole window does.
  std::uint32_t lo = 0, hi = topLo;
  while (hi - lo > kMinOpenBusRun) {
    const std::uint32_t mid = (lo + (hi - lo) / 2) & ~1u;
    if (looksBeyond(rom, kind, mid, hi)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  std::uint32_t start = hi;
  while (start > 0 && matches(kind, start - 2, rom.halfword(start - 2))) start -= 2;

  switch (kind) {
    case Beyond::OpenBus:
      start = static_cast<std::uint32_t>(pastPaddingEnd(start, windowBytes));
      return start == 0 || windowBytes - start >= kMinOpenBusRun ? start : windowBytes;
    case Beyond::EmptySlotAt10:
      return start == 0 ? 0 : windowBytes;
    case Beyond::Eeprom:
      break;  // not a candidate here
    case Beyond::FillFF:
    case Beyond::Fill00: {
      if (start == 0) return 0;
      // The fill is cut byte by byte: the last halfword of data may end in a fill byte.
      const std::uint8_t fill = kind == Beyond::FillFF ? 0xFF : 0x00;
      const std::uint32_t data = (rom.halfword(start - 2) >> 8) == fill ? start - 1 : start;
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(powerOfTwoAtLeast(data), windowBytes));
    }
  }
  return windowBytes;
}

}  // namespace

std::uint64_t realRomSize(std::span<const std::uint8_t> rom, bool eepromCartridge) {
  if (!eepromCartridge || rom.size() <= kEepromHalfStart) return ruleOver(rom);
  // The upper half is the EEPROM's beside a ROM of 16 MiB or less; beside a larger one only the
  // last 256 bytes are, and a ROM that runs up to them fills the window.
  const std::uint64_t belowChip = std::min<std::uint64_t>(rom.size(), kRomWindowBytes - kEepromTopBytes);
  if (eepromThroughout(rom.subspan(kEepromHalfStart, belowChip - kEepromHalfStart), kEepromHalfStart)) {
    return ruleOver(rom.first(kEepromHalfStart));
  }
  const std::uint64_t size = ruleOver(rom.first(belowChip));
  return size == belowChip ? rom.size() : size;
}

std::uint32_t sampledRomSize(RomReader& rom, bool eepromCartridge) {
  constexpr std::uint32_t kTopGap = 4096;  // clear of the chip's 256 bytes on a 32 MiB cartridge
  if (eepromCartridge && looksBeyond(rom, Beyond::Eeprom, kEepromHalfStart, kRomWindowBytes - kTopGap)) {
    return sampledIn(rom, kEepromHalfStart);
  }
  return sampledIn(rom, kRomWindowBytes);
}

}  // namespace gba
