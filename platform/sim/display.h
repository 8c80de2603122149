// The two screens, as pictures and as text, made from what the power control, the engines'
// registers and palettes and video memory hold at the moment they are asked for.
//
// Which engine drives which screen: POWCNT1 bit 15 (0: engine A on the bottom screen). What a
// screen shows, first match wins:
//   - black: both LCDs off (POWCNT1 bit 0) or its engine unpowered (bit 1 for A, bit 9 for B);
//     an engine without power sends nothing, and a DS screen with nothing behind it is dark;
//   - white: display mode 0 (DISPCNT bits 16-17) or forced blank (DISPCNT bit 7), as on a DS;
//   - black: display modes 2 and 3 (video or main memory shown directly), which are not modelled;
//   - graphics (mode 1): the backdrop (palette entry 0) everywhere, with layer 0 drawn over it
//     where its pixels are not transparent, when layer 0 is enabled (DISPCNT bit 8), is a text
//     layer (background modes 0-5) and is not engine A's 3D layer (DISPCNT bit 3).
// Only layer 0 is drawn; the other layers and sprites are not modelled.
//
// The text of a screen is 24 lines, one per row of 8 x 8 cells, each cell decoded from layer 0's
// map entry under the cell's top-left pixel: tile t in 1-96 is the character 31 + t, tile 0 a
// space, any other tile '?'; palette and flip bits are ignored. Trailing spaces are removed. A
// screen that does not show layer 0 has 24 empty lines, so text that cannot be seen is not read.
// Whether the tiles hold glyphs is not checked: the picture shows that.
#pragma once

#include <string>
#include <vector>

#include "display_engine.h"
#include "power.h"
#include "screen_image.h"
#include "text_layer.h"
#include "vram.h"

namespace sim {

enum class Screen { Top, Bottom };

class Display {
 public:
  static constexpr unsigned kTextRows = 24;
  static constexpr unsigned kTextColumns = 32;
  static constexpr std::uint32_t kEngineABgMemory = 0x06000000;
  static constexpr std::uint32_t kEngineBBgMemory = 0x06200000;

  Display(const Power& power, const DisplayEngine& engineA, const DisplayEngine& engineB, const VramBanks& vram)
      : power_(power), engineA_(engineA), engineB_(engineB), vram_(vram) {}

  ScreenImage image(Screen screen) const;
  std::vector<std::string> lines(Screen screen) const;
  std::string text(Screen screen) const;  // the lines, each followed by a newline
  // For each of the 24 lines, whether a character on it is drawn with a palette other than 0:
  // the highlighted line of a menu, which the text alone cannot show.
  std::vector<bool> highlighted(Screen screen) const;

  ScreenImage topScreen() const { return image(Screen::Top); }
  ScreenImage bottomScreen() const { return image(Screen::Bottom); }
  std::string topText() const { return text(Screen::Top); }
  std::string bottomText() const { return text(Screen::Bottom); }

  bool engineAOnTop() const { return power_.mainEngineOnTop(); }

 private:
  enum class Shows { Black, White, Backdrop, Layer0 };

  bool isEngineA(Screen screen) const { return (screen == Screen::Top) == engineAOnTop(); }
  const DisplayEngine& engineOn(Screen screen) const { return isEngineA(screen) ? engineA_ : engineB_; }
  Shows whatIsShown(Screen screen) const;
  TextLayer layer0(Screen screen) const;

  const Power& power_;
  const DisplayEngine& engineA_;
  const DisplayEngine& engineB_;
  const VramBanks& vram_;
};

}  // namespace sim
