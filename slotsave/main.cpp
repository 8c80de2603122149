// slotsave: finds out what the GBA cartridge is, then backs up its save as CODE.sav, copies the
// game as CODE.gba, or puts CODE.sav back onto it, from a menu, as many times as the owner likes.
// Start-up, screens and text stream are slotcopy's.
#include <cstdio>

#include "actions.h"
#include "confirm.h"
#include "ds.h"
#include "font.h"
#include "identify.h"
#include "mapstream.h"
#include "menu.h"
#include "restore.h"
#include "save_file.h"
#include "screen.h"
#include "slot_timing.h"

namespace {

// Whether the last action's message must be read before the menu takes keys again.
bool messageToRead = false;

void log(mapstream& top, const Cartridge& cart, const LogEntry& entry) {
  messageToRead = !wroteAll(entry);
  if (!appendLog(cart, entry)) top << Move(23, 0) << "(slotsave.log not written)\n";
}

// A game whose save is in an EEPROM: slotsave reads it but never writes it back.
bool eepromSave(const Cartridge& cart) {
  return cart.kind ? isEeprom(*cart.kind) : cart.finding == Cartridge::Finding::EepromUnknown;
}

// Said once, at the start: a power cut during a write left the card for a PC to check.
void sayLeftoverRemoved(mapstream& top) {
  top << Move(kActionRow, 0) << "A slotsave.tmp was left by a\n";
  top << "power cut: removed. Let a PC\n";
  top << "check the card (see the guide).\n";
}

void notKnown(mapstream& top) {
  top << Move(kActionRow, 0) << "The save kind is not known:\n";
  top << "use \"Pick the save kind\".\n";
  top << "Nothing was done.\n";
}

// A picked EEPROM size is read at once, and nothing on the chip tells the sizes apart: a wrong
// one can make it take the leftover bits of a request as a write. A size the game table contradicts
// is refused; for a game whose size it does not give, the owner is warned first. True to go on.
bool eepromSizeAllowed(mapstream& top, const Cartridge& cart, SaveKind kind) {
  const std::optional<SaveKind> listed = listedKind(cart);
  if (listed && isEeprom(*listed)) {
    if (*listed == kind) return true;
    top << Move(kActionRow, 0) << "The game table gives\n";
    top << kindName(*listed) << " for this\n";
    top << "game: " << kindName(kind) << " could\n";
    top << "change its save.\n";
    top << "Nothing was done.\n";
    LogEntry refused{"pick", kindName(kind)};
    refused.result = "refused: the game table gives another size";
    log(top, cart, refused);
    return false;
  }
  top << Move(kActionRow, 0) << "The EEPROM's size is not known\n";
  top << "for this game. A wrong size can\n";
  top << "change the save: take the size\n";
  top << "from the game's entry in a\n";
  top << "save list.\n";
  top << Move(kActionRow + 6, 0) << "A: go on   B: back\n";
  const bool goOn = confirmedWithA();
  clearActionRows(top);
  return goOn;
}

// "Pick the save kind", then what to do with it.
void pickedKind(mapstream& top, mapstream& bottom, const Cartridge& cart, const char* restoreEntry) {
  const char* kinds[5];
  for (int i = 0; i < 5; ++i) kinds[i] = kindName(kSaveKinds[i]);
  const int k = Menu(bottom, "Pick the save kind:", kinds, 5, true).run();
  if (k == Menu::kBack) return;
  const SaveKind kind = kSaveKinds[k];
  if (isEeprom(kind)) {
    clearActionRows(top);
    if (!eepromSizeAllowed(top, cart, kind)) return;
  }
  const char* actions[] = {"Back up the save", restoreEntry};
  char heading[32];
  std::snprintf(heading, sizeof heading, "%s:", kindName(kind));
  const int a = Menu(bottom, heading, actions, 2, true).run();
  if (a == Menu::kBack) return;
  clearActionRows(top);
  if (a == 1) {
    log(top, cart, restoreSave(top, cart, kind, kindName(kind)));
    return;
  }
  FoundMemory chip{FoundMemory::Verdict::NoFlash};
  if (!checkChipFor(top, kActionRow + 1, kind, chip)) {
    top << Move(kActionRow, 0) << "Back up: " << kindName(kind) << '\n';
    if (!chipWritesStopped()) top << Move(kActionRow + 5, 0) << "Nothing was written.\n";
    LogEntry refused{"backup", kindName(kind)};
    refused.result = chipWritesStopped() ? "refused: a byte did not come back" : "refused: chip";
    log(top, cart, refused);
    return;
  }
  const KindText text = kindText(kind, chip);
  log(top, cart, backUpSave(top, cart, kind, chip, text.text));
}

}  // namespace

int main() {
  using namespace ds;

  powerOn(POWER_ALL_2D);
  // The slot must be ours, at safe timings, before the first cartridge access.
  sysSetCartOwner(CartOwner::Arm9);
  setSlotTiming(SlotTiming::Safe);
  lcdMainOnBottom();

  screen::Tiles font{gfx_font_data, 96, screen::TEXT4BPP, screen::PACK_1TO4};
  screen::init_banks();
  screen::init_tiled_bg(font, 0, 20);

  mapstream top(reinterpret_cast<uint16_t*>(mapBaseAddress(BG_GFX_SUB, 20)));

  if (!fatInitDefault()) {
    top << Move(0, 0) << "Unable to init FAT.\n";
    top << Move(1, 0) << "Are you running in an emulator?\n";
    halt();
  }

  const bool leftover = removeLeftoverTemporary();
  top << Move(0, 0) << "Looking at the cartridge...\n";
  const Cartridge cart = identifyCartridge();
  top << Move(0, 0) << '\n';
  showCartridge(top, cart);
  if (leftover) sayLeftoverRemoved(top);
  if (cart.finding == Cartridge::Finding::NoCartridge) halt();
  // A byte a probe wrote did not come back: the screen names it, and nothing more is done.
  if (cart.stop.why == ProbeStop::Why::NotPutBack) halt();

  // The entries never move, so that the same keys always pick the same one.
  char restoreEntry[24];
  std::snprintf(restoreEntry, sizeof restoreEntry, "Restore %s.sav", cart.fileCode);
  const bool noRestore = eepromSave(cart);
  const char* entries[] = {"Back up the save", "Copy the game", noRestore ? "(Restore: not for EEPROM)" : restoreEntry,
                           "Pick the save kind"};

  mapstream bottom(reinterpret_cast<uint16_t*>(mapBaseAddress(BG_GFX, 20)));
  int picked = 0;
  messageToRead = false;  // the simulator starts the program again in the same memory
  for (;;) {
    if (messageToRead) waitForAnyKey(bottom, "slotsave:");
    messageToRead = false;
    Menu menu(bottom, "slotsave:", entries, 4, false);
    if (noRestore) menu.unavailable(2);
    picked = menu.startAt(picked).run();
    if (picked == 3) {
      pickedKind(top, bottom, cart, restoreEntry);
      continue;
    }
    clearActionRows(top);
    bottom << Clear;
    if (picked == 1) {
      log(top, cart, copyGame(top, cart));
    } else if (!cart.kind) {
      notKnown(top);
      LogEntry refused{picked == 0 ? "backup" : "restore"};
      refused.result = "refused: save kind not known";
      log(top, cart, refused);
    } else {
      const KindText text = kindText(*cart.kind, cart.chip);
      log(top, cart, picked == 0 ? backUpSave(top, cart, *cart.kind, cart.chip, text.text)
                                 : restoreSave(top, cart, *cart.kind, text.text));
    }
  }
}
