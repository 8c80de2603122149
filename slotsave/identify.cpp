#include "identify.h"

#include <cstdio>
#include <cstring>

#include "ds/memory.h"
#include "gba/rom_size.h"
#include "menu.h"
#include "save_file.h"
#include "slot_timing.h"

namespace {

using Finding = Cartridge::Finding;

class SlotRom : public gba::RomReader {
 public:
  std::uint16_t halfword(std::uint32_t offset) override { return ds::GBA_ROM[offset / 2]; }
};

void readRom(std::uint32_t at, std::uint8_t* to, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 2) {
    const std::uint16_t h = ds::GBA_ROM[(at + i) / 2];
    to[i] = static_cast<std::uint8_t>(h);
    to[i + 1] = static_cast<std::uint8_t>(h >> 8);
  }
}

// The ROM read once from its start up to `romBytes`, stopping at the first ID string. The first
// piece must match the header read at the safe timing; if it does not, the cartridge cannot take
// the fast one, and the search starts again at the safe timing.
gba::SaveString searchRom(std::uint32_t romBytes, const std::uint8_t* header) {
  constexpr std::size_t kPiece = 1024;
  constexpr std::size_t kReach = gba::kSaveStringReach;
  static std::uint8_t buffer[kReach + kPiece];
  for (SlotTiming timing : {SlotTiming::FastRom, SlotTiming::Safe}) {
    setSlotTiming(timing);
    bool trusted = true;
    for (std::uint32_t at = 0; at < romBytes; at += kPiece) {
      const std::size_t piece = romBytes - at < kPiece ? romBytes - at : kPiece;
      readRom(at, buffer + kReach, piece);
      if (at % (64 * 1024) == 0) EarlyKeys::poll();
      if (at == 0 && std::memcmp(buffer + kReach, header, gba::kHeaderBytes < piece ? gba::kHeaderBytes : piece) != 0) {
        trusted = false;
        break;
      }
      const bool last = at + piece >= romBytes;
      // The first piece has nothing before it: searched from its own start.
      const std::size_t from = at == 0 ? kReach : 0;
      const std::size_t size = kReach + piece;
      gba::SaveString found = gba::findSaveString(buffer + from, size - from, (last ? size : size - kReach) - from);
      if (found.kind != gba::DeclaredSave::None) {
        found.at += at + from - kReach;
        setSlotTiming(SlotTiming::Safe);
        return found;
      }
      std::memcpy(buffer, buffer + piece, kReach);
    }
    if (trusted) break;
  }
  setSlotTiming(SlotTiming::Safe);
  return {};
}

std::optional<SaveKind> kindOf(gba::GameSave save) {
  switch (save) {
    case gba::GameSave::Sram: return SaveKind::Sram;
    case gba::GameSave::Flash64K: return SaveKind::Flash64K;
    case gba::GameSave::Flash128K: return SaveKind::Flash128K;
    case gba::GameSave::Eeprom512: return SaveKind::Eeprom512;
    case gba::GameSave::Eeprom8K: return SaveKind::Eeprom8K;
    case gba::GameSave::None:
    case gba::GameSave::EepromSizeUnknown: break;
  }
  return std::nullopt;
}

// What a finished probe found, as a finding and a kind; a stopped one leaves nothing known.
bool probed(Cartridge& cart, Probe probe) {
  const Probed result = probeChip(probe, EarlyKeys::poll);
  cart.chip = result.found;
  cart.stop = result.stop;
  if (result.stop.why == ProbeStop::Why::None) return true;
  cart.finding = Finding::Unprobed;
  return false;
}

// Where the ROM ends, sampled at the games' own ROM timing. `eepromCartridge`: an EEPROM answers
// on the ROM bus too (gba/rom_size.h).
std::uint32_t romSize(bool eepromCartridge) {
  setSlotTiming(SlotTiming::GameRom);
  SlotRom rom;
  const std::uint32_t bytes = gba::sampledRomSize(rom, eepromCartridge);
  setSlotTiming(SlotTiming::Safe);
  return bytes;
}

void probe(Cartridge& cart) {
  const std::optional<SaveKind> named = declaredKind(cart.declared);
  switch (cart.declared.kind) {
    case gba::DeclaredSave::Eeprom:
      cart.kind = cart.listed && gba::isEepromSave(*cart.listed) ? kindOf(*cart.listed) : std::nullopt;
      cart.finding = cart.kind ? Finding::EepromByCode : Finding::EepromUnknown;
      return;
    case gba::DeclaredSave::Sram:
      if (cart.listed == gba::GameSave::Sram) {
        // ROM and table agree: nothing is written to learn more. The size comes from the
        // window's halves when the save is read.
        cart.chip = {FoundMemory::Verdict::Sram, 0};
        cart.finding = Finding::Confirmed;
        break;
      }
      if (!probed(cart, Probe::Sram)) return;
      cart.finding = cart.chip.verdict == FoundMemory::Verdict::Sram ? Finding::Confirmed : Finding::Disagree;
      break;
    case gba::DeclaredSave::Flash64K:
    case gba::DeclaredSave::Flash128K:
      // SRAM too when no flash answers: a reproduction's chip is often SRAM, and the owner is
      // told so.
      if (!probed(cart, Probe::FlashThenSram)) return;
      if (cart.chip.verdict == FoundMemory::Verdict::UnknownFlash) {
        cart.finding = Finding::UnknownFlash;
      } else if (cart.chip.verdict == FoundMemory::Verdict::Flash &&
                 cart.chip.flash->bytes() == kindBytes(*named)) {
        cart.finding = Finding::Confirmed;
      } else {
        cart.finding = Finding::Disagree;
      }
      break;
    case gba::DeclaredSave::None:
      if (!probed(cart, Probe::FlashThenSram)) return;
      switch (cart.chip.verdict) {
        case FoundMemory::Verdict::UnknownFlash: cart.finding = Finding::UnknownFlash; return;
        case FoundMemory::Verdict::Flash:
          cart.finding = Finding::Confirmed;
          cart.kind = cart.chip.flash->banks == 2 ? SaveKind::Flash128K : SaveKind::Flash64K;
          return;
        case FoundMemory::Verdict::Sram:
          cart.finding = Finding::Confirmed;
          cart.kind = SaveKind::Sram;
          return;
        default: cart.finding = Finding::NoneFound; return;
      }
  }
  if (cart.finding == Finding::Confirmed) cart.kind = named;
}

// What answered on the SRAM window, as a kind the owner can pick, when anything did.
std::optional<SaveKind> answeredKind(const FoundMemory& chip) {
  if (chip.verdict == FoundMemory::Verdict::Sram) return SaveKind::Sram;
  if (chip.verdict == FoundMemory::Verdict::Flash) return chip.flash->banks == 2 ? SaveKind::Flash128K : SaveKind::Flash64K;
  return std::nullopt;
}

// "SRAM", "64Kbyte Flash": what the cartridge answers as, in a sentence.
const char* answerName(SaveKind kind) { return kind == SaveKind::Sram ? "SRAM" : kindName(kind); }

// Where the game table names another kind than the cartridge answers as: the owner may hold a
// reproduction, whose maker swapped the chip (common on the used market).
void showListedBeside(mapstream& top, const Cartridge& cart, SaveKind answered) {
  const std::optional<SaveKind> listed = listedKind(cart);
  if (!listed || *listed == answered) return;
  top << "The game has " << kindName(*listed) << ";\n";
  if (answered == SaveKind::Sram) {
    top << "this cartridge answers as SRAM:\n";
    top << "a reproduction?\n";
  } else {
    top << "this cartridge answers as\n";
    top << answerName(answered) << ": a reproduction?\n";
  }
}

void showNextStep(mapstream& top, const Cartridge& cart) {
  const std::optional<SaveKind> answered = answeredKind(cart.chip);
  switch (cart.finding) {
    case Finding::Confirmed:
    case Finding::EepromByCode: top << "A: back up the save.\n"; return;
    case Finding::EepromUnknown:
      top << "A wrong size can change the\n";
      top << "save: pick the size a save list\n";
      top << "gives for this game.\n";
      return;
    case Finding::Disagree:
      if (answered) {
        top << "Pick " << kindName(*answered) << " for it.\n";
      } else {
        top << "Nothing answers as the ROM\n";
        top << "says: clean the contacts.\n";
      }
      return;
    case Finding::NoneFound:
      if (cart.listed == gba::GameSave::None) {
        top << "This game has no save.\n";
      } else if (cart.listed && gba::isEepromSave(*cart.listed)) {
        top << "The game table says EEPROM:\n";
        top << "use \"Pick the save kind\".\n";
      } else if (listedKind(cart)) {
        top << "The game has " << kindName(*listedKind(cart)) << ",\n";
        top << "but nothing answers: clean\n";
        top << "the contacts, switch on again.\n";
      } else {
        top << "If the game saves, use\n";
        top << "\"Pick the save kind\".\n";
      }
      return;
    case Finding::UnknownFlash:
      top << "Not a chip slotsave knows:\n";
      top << "nothing can be done with it.\n";
      return;
    case Finding::Unprobed:
    case Finding::NoCartridge: return;
  }
}

void showSize(mapstream& top, std::uint32_t bytes) {
  constexpr std::uint32_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) {
    top << bytes / kMiB << " MiB";
  } else {
    top << bytes / 1024 << " KiB";
  }
}

}  // namespace

std::optional<SaveKind> listedKind(const Cartridge& cart) {
  return cart.listed ? kindOf(*cart.listed) : std::nullopt;
}

std::optional<SaveKind> declaredKind(const gba::SaveString& declared) {
  switch (declared.kind) {
    case gba::DeclaredSave::Sram: return SaveKind::Sram;
    case gba::DeclaredSave::Flash64K: return SaveKind::Flash64K;
    case gba::DeclaredSave::Flash128K: return SaveKind::Flash128K;
    case gba::DeclaredSave::Eeprom:
    case gba::DeclaredSave::None: break;
  }
  return std::nullopt;
}

Cartridge identifyCartridge() {
  Cartridge cart;
  resetChipWriteStop();
  EarlyKeys::forgetAll();
  EarlyKeys::poll();
  setSlotTiming(SlotTiming::Safe);
  std::uint8_t header[gba::kHeaderBytes];
  readRom(0, header, sizeof header);
  cart.header = gba::parseHeader(header, sizeof header);
  cart.fileCode = fileCodeOf(cart.header.gameCode);
  if (!cart.header.ok()) return cart;
  cart.listed = gba::gameSaveOf(cart.header.gameCode);

  // An EEPROM answers on the ROM bus too, its upper half reading as open bus with bit 0 high,
  // which no ROM's data does: the end is looked for clear of such a half on every cartridge, so
  // that one whose ROM names no EEPROM is not taken for 32 MiB either.
  cart.romBytes = romSize(true);
  cart.declared = searchRom(cart.romBytes, header);
  const bool eepromCartridge = cart.declared.kind == gba::DeclaredSave::Eeprom ||
                               (cart.listed && gba::isEepromSave(*cart.listed));
  cart.romReadable = gba::readableRomBytes(cart.romBytes, eepromCartridge);
  probe(cart);
  EarlyKeys::poll();
  return cart;
}

void showCartridge(mapstream& top, const Cartridge& cart) {
  if (cart.finding == Finding::NoCartridge) {
    top << Move(0, 0) << "No cartridge: no GBA header.\n";
    top << "Switch off, put the GBA game\n";
    top << "firmly into the lower slot,\n";
    top << "then switch on again.\n";
    return;
  }
  top << Move(0, 0) << cart.header.title << " (" << cart.header.gameCode << ")\n";
  top << "Maker " << cart.header.maker << "  v" << static_cast<unsigned>(cart.header.version) << "  ";
  showSize(top, cart.romBytes);
  top << '\n';
  top << "Save: ";
  char line[40];
  switch (cart.finding) {
    case Finding::Confirmed:
      if (cart.chip.flash) {
        top << kindName(*cart.kind) << " (" << cart.chip.flash->maker << ")\n";
      } else {
        top << kindName(*cart.kind) << '\n';
      }
      showListedBeside(top, cart, *cart.kind);
      break;
    case Finding::EepromByCode:
      top << kindName(*cart.kind) << '\n';
      top << "EEPROM reading is untried on\n";
      top << "real carts: check the file.\n";
      break;
    case Finding::EepromUnknown:
      top << "EEPROM, size not known\n";
      break;
    case Finding::NoneFound:
      top << "none found\n";
      top << "The ROM names no save kind.\n";
      break;
    case Finding::UnknownFlash:
      std::snprintf(line, sizeof line, "unknown flash, ID %02X %02X\n", cart.chip.maker, cart.chip.device);
      top << line;
      break;
    case Finding::Disagree:
      top << "ROM and chip disagree\n";
      top << "ROM: " << cart.declared.text << '\n';
      if (const std::optional<SaveKind> answered = answeredKind(cart.chip); answered && listedKind(cart) &&
                                                                           *listedKind(cart) != *answered) {
        showListedBeside(top, cart, *answered);
      } else if (cart.chip.flash) {
        top << "Chip: " << chipName(*cart.chip.flash).text << '\n';
      } else if (cart.chip.verdict == FoundMemory::Verdict::Sram) {
        top << "Chip: SRAM/FRAM\n";
      } else if (cart.chip.verdict == FoundMemory::Verdict::NotSram) {
        top << "Chip: test write did not take\n";
      } else {
        top << "Chip: no flash chip answers\n";
      }
      break;
    case Finding::Unprobed:
      top << "not looked at\n";
      showProbeStop(top, 3, cart.stop);
      break;
    case Finding::NoCartridge:
      break;
  }
  showNextStep(top, cart);
}
