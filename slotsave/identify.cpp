#include "identify.h"

#include <cstdio>
#include <cstring>

#include "ds/memory.h"
#include "eeprom_sizes.h"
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
      cart.kind = eepromKindOf(cart.header.gameCode);
      cart.finding = cart.kind ? Finding::EepromByCode : Finding::EepromUnknown;
      return;
    case gba::DeclaredSave::Sram:
      cart.chip = probeSram();
      cart.finding = cart.chip.verdict == FoundMemory::Verdict::Sram ? Finding::Confirmed : Finding::Disagree;
      break;
    case gba::DeclaredSave::Flash64K:
    case gba::DeclaredSave::Flash128K:
      cart.chip = identifyFlash();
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
      cart.chip = identifyFlash();
      if (cart.chip.verdict == FoundMemory::Verdict::UnknownFlash) {
        cart.finding = Finding::UnknownFlash;
        return;
      }
      if (cart.chip.verdict == FoundMemory::Verdict::Flash) {
        cart.finding = Finding::Confirmed;
        cart.kind = cart.chip.flash->banks == 2 ? SaveKind::Flash128K : SaveKind::Flash64K;
        return;
      }
      cart.chip = probeSram();
      cart.finding = cart.chip.verdict == FoundMemory::Verdict::Sram ? Finding::Confirmed : Finding::NoneFound;
      if (cart.finding == Finding::Confirmed) cart.kind = SaveKind::Sram;
      return;
  }
  if (cart.finding == Finding::Confirmed) cart.kind = named;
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
  EarlyKeys::forgetAll();
  EarlyKeys::poll();
  setSlotTiming(SlotTiming::Safe);
  std::uint8_t header[gba::kHeaderBytes];
  readRom(0, header, sizeof header);
  cart.header = gba::parseHeader(header, sizeof header);
  cart.fileCode = fileCodeOf(cart.header.gameCode);
  if (!cart.header.ok()) return cart;

  // The save kind is looked for up to where the ROM seems to end. An EEPROM answers on the ROM
  // bus too: on an EEPROM cartridge the end is looked for again, clear of the chip.
  cart.romBytes = romSize(false);
  cart.declared = searchRom(cart.romBytes, header);
  const bool eepromCartridge = cart.declared.kind == gba::DeclaredSave::Eeprom;
  if (eepromCartridge) cart.romBytes = romSize(true);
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
      break;
    case Finding::EepromByCode:
      top << kindName(*cart.kind) << '\n';
      top << "EEPROM reading is untried on\n";
      top << "real carts: check the file.\n";
      break;
    case Finding::EepromUnknown:
      top << "EEPROM, size not known\n";
      top << "Pick the save kind for it.\n";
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
      if (cart.chip.flash) {
        top << "Chip: " << chipName(*cart.chip.flash).text << '\n';
      } else if (cart.chip.verdict == FoundMemory::Verdict::Sram) {
        top << "Chip: SRAM/FRAM\n";
      } else if (cart.chip.verdict == FoundMemory::Verdict::NotSram) {
        top << "Chip: test write did not take\n";
      } else {
        top << "Chip: no flash chip answers\n";
      }
      break;
    case Finding::NoCartridge:
      break;
  }
}
