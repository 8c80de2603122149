/*
 * Builds each screen's picture, text lines and highlight flags fresh on every call from the power,
 * engine and video memory state. whatIsShown picks one of four outcomes, and image fills the
 * pixels by it. lines and highlighted read layer 0's map only when that is what is shown, and text
 * joins the lines.
 */
#include "display.h"

namespace sim {

namespace {
constexpr std::uint32_t kForcedBlank = 0x80;
constexpr std::uint32_t kEngineABg0Is3D = 0x08;
constexpr unsigned kDisplayOff = 0;
constexpr unsigned kDisplayGraphics = 1;
constexpr unsigned kLastTextLayer0Mode = 5;  // background modes 0-5 keep layer 0 a text layer
constexpr unsigned kFontTiles = 96;
constexpr char kFirstFontCharacter = ' ';
}  // namespace

Display::Shows Display::whatIsShown(Screen screen) const {
  const bool engineA = isEngineA(screen);
  const DisplayEngine& engine = engineOn(screen);
  // Power is checked before DISPCNT, so an unpowered engine shows black even with forced blank
  // set.
  if (!power_.lcdsOn() || !(engineA ? power_.mainEngineOn() : power_.subEngineOn())) return Shows::Black;
  if (engine.displayMode() == kDisplayOff || (engine.dispcnt & kForcedBlank)) return Shows::White;
  if (engine.displayMode() != kDisplayGraphics) return Shows::Black;
  // Bit 3 is tested only for engine A, since only engine A's layer 0 can be its 3D layer.
  const bool layer0IsText = engine.backgroundMode() <= kLastTextLayer0Mode && !(engineA && (engine.dispcnt & kEngineABg0Is3D));
  return engine.layerEnabled(0) && layer0IsText ? Shows::Layer0 : Shows::Backdrop;
}

TextLayer Display::layer0(Screen screen) const {
  const bool engineA = isEngineA(screen);
  return TextLayer(engineOn(screen), 0, engineA ? kEngineABgMemory : kEngineBBgMemory, engineA, vram_);
}

ScreenImage Display::image(Screen screen) const {
  ScreenImage picture;
  const DisplayEngine& engine = engineOn(screen);
  switch (whatIsShown(screen)) {
    case Shows::Black:
      break;  // a fresh picture is black
    case Shows::White:
      for (Rgb& pixel : picture.pixels) pixel = kWhite;
      break;
    case Shows::Backdrop:
      for (Rgb& pixel : picture.pixels) pixel = rgbOf(engine.bgPalette[0]);
      break;
    case Shows::Layer0: {
      const TextLayer layer = layer0(screen);
      for (unsigned y = 0; y < ScreenImage::kHeight; ++y) {
        for (unsigned x = 0; x < ScreenImage::kWidth; ++x) {
          // Transparent pixels show the backdrop, which is palette entry 0 as well.
          picture.at(x, y) = rgbOf(engine.bgPalette[layer.paletteIndexAt(x, y)]);
        }
      }
      break;
    }
  }
  return picture;
}

std::vector<std::string> Display::lines(Screen screen) const {
  // Every row starts empty, so a screen not showing layer 0 yields 24 empty strings.
  std::vector<std::string> rows(kTextRows);
  if (whatIsShown(screen) != Shows::Layer0) return rows;
  const TextLayer layer = layer0(screen);
  for (unsigned row = 0; row < kTextRows; ++row) {
    std::string& line = rows[row];
    for (unsigned column = 0; column < kTextColumns; ++column) {
      // Only the low 10 bits name the tile, so palette and flip bits never change the character:
      // tile 1 gives ' ' and tile 34 gives 'A' (32 + 34 - 1 = 65).
      const unsigned tile = layer.entryAt(column * 8, row * 8) & 0x3FF;
      if (tile == 0) line += ' ';
      else if (tile <= kFontTiles) line += static_cast<char>(kFirstFontCharacter + tile - 1);
      else line += '?';
    }
    // On an all-space line find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
  }
  return rows;
}

std::vector<bool> Display::highlighted(Screen screen) const {
  std::vector<bool> rows(kTextRows, false);
  if (whatIsShown(screen) != Shows::Layer0) return rows;
  const TextLayer layer = layer0(screen);
  for (unsigned row = 0; row < kTextRows; ++row) {
    for (unsigned column = 0; column < kTextColumns && !rows[row]; ++column) {
      const std::uint16_t entry = layer.entryAt(column * 8, row * 8);
      // A blank cell (tile 0) never counts, whatever its palette: entry 0x1022 marks the row,
      // entry 0x1000 does not.
      rows[row] = (entry & 0x3FF) != 0 && (entry >> 12) != 0;
    }
  }
  return rows;
}

std::string Display::text(Screen screen) const {
  std::string all;
  for (const std::string& line : lines(screen)) all += line + '\n';
  return all;
}

}  // namespace sim
