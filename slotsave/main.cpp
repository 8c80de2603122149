// slotsave: puts save.sav back onto the GBA cartridge, after a verified backup of what the
// cartridge holds. Start-up, screens and menu are slotcopy's.
#include <string>
#include <vector>

#include "choiceview.h"
#include "ds.h"
#include "font.h"
#include "mapstream.h"
#include "restore.h"
#include "screen.h"

int main() {
  using namespace ds;

  powerOn(POWER_ALL_2D);
  // The slot must be ours, at its slowest timings, before the first cartridge access.
  sysSetCartOwner(CartOwner::Arm9);
  REG_EXMEMCNT |= 0x000F;
  lcdMainOnBottom();

  screen::Tiles font{gfx_font_data, 96, screen::TEXT4BPP, screen::PACK_1TO4};
  screen::init_banks();
  screen::init_tiled_bg(font, 0, 20);

  mapstream log(reinterpret_cast<uint16_t*>(mapBaseAddress(BG_GFX_SUB, 20)));  // top screen
  std::vector<std::string> kinds{"32Kbyte SRAM/FRAM", "64Kbyte Flash", "128Kbyte Flash"};

  if (!fatInitDefault()) {
    log << Move(0, 0) << "Unable to init FAT.\n";
    log << Move(1, 0) << "Are you running in an emulator?\n";
    halt();
  }

  if (!saveFileExists()) {
    log << Move(0, 0) << "No save.sav to restore here.\n";
    log << Move(1, 0) << "Put it beside slotsave.nds.\n";
    halt();
  }
  log << Move(0, 0) << "Restore save.sav to the cart.\n";

  {
    mapstream main(reinterpret_cast<uint16_t*>(mapBaseAddress(BG_GFX, 20)));  // bottom screen
    ChoiceView cv(log, main, kinds);
    while (!cv.picked_item) {
      scanKeys();
      cv.update();
      swiWaitForVBlank();
      cv.draw();
    }

    // The kind of each entry of kinds, in the same order.
    static constexpr RestoreKind kindOf[] = {RestoreKind::Sram, RestoreKind::Flash64K, RestoreKind::Flash128K};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (*cv.picked_item == kinds[i]) {
        restore_save(log, kindOf[i]);
        break;
      }
    }
  }

  halt();
}
