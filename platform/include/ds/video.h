// Video memory banks, display modes and text backgrounds of the two 2D engines.
#pragma once

#include "ds/memory.h"
#include "ds/registers.h"

namespace ds {

// Bank control bytes: enable bit 7, offset bits 3-4, purpose bits 0-2.
enum VRAM_A_TYPE : std::uint8_t { VRAM_A_LCD = 0x80, VRAM_A_MAIN_BG = 0x81 };
enum VRAM_C_TYPE : std::uint8_t { VRAM_C_LCD = 0x80, VRAM_C_MAIN_BG = 0x81, VRAM_C_SUB_BG = 0x84 };

inline void vramSetBankA(VRAM_A_TYPE use) { REG_VRAMCNT_A = use; }
inline void vramSetBankC(VRAM_C_TYPE use) { REG_VRAMCNT_C = use; }

// DISPCNT: background mode in bits 0-2, layers enabled in bits 8-12, display mode in bits 16-17.
inline constexpr std::uint32_t MODE_0_2D = 0x00010000;  // graphics display, every layer a text layer
inline constexpr std::uint32_t DISPLAY_BG0_ACTIVE = 0x00000100;
inline constexpr std::uint32_t DISPLAY_BG1_ACTIVE = 0x00000200;
inline constexpr std::uint32_t DISPLAY_BG2_ACTIVE = 0x00000400;
inline constexpr std::uint32_t DISPLAY_BG3_ACTIVE = 0x00000800;

inline void videoSetMode(std::uint32_t mode) { REG_DISPCNT = mode; }
inline void videoSetModeSub(std::uint32_t mode) { REG_DISPCNT_SUB = mode; }

enum BgType { BgType_Text8bpp, BgType_Text4bpp };
enum BgSize { BgSize_T_256x256, BgSize_T_512x256, BgSize_T_256x512, BgSize_T_512x512 };

// BGxCNT
inline constexpr std::uint16_t BG_COLOR_256 = 0x0080;
inline constexpr std::uint16_t bgTileBaseBits(unsigned base) { return static_cast<std::uint16_t>(base << 2); }
inline constexpr std::uint16_t bgMapBaseBits(unsigned base) { return static_cast<std::uint16_t>(base << 8); }
inline constexpr std::uint16_t bgSizeBits(BgSize size) { return static_cast<std::uint16_t>(size << 14); }

namespace detail {
inline int bgInitAt(Address io, int layer, BgType type, BgSize size, int mapBase, int tileBase) {
  if (layer < 0 || layer > 3 || mapBase < 0 || mapBase > 31 || tileBase < 0 || tileBase > 15) return -1;
  const auto control = static_cast<std::uint16_t>(bgTileBaseBits(static_cast<unsigned>(tileBase)) |
                                                  bgMapBaseBits(static_cast<unsigned>(mapBase)) | bgSizeBits(size) |
                                                  (type == BgType_Text8bpp ? BG_COLOR_256 : 0));
  const auto n = static_cast<Address>(layer);
  Register<std::uint16_t>(io + 0x08 + 2 * n) = control;  // BGxCNT, priority 0
  Register<std::uint16_t>(io + 0x10 + 4 * n) = 0;        // BGxHOFS
  Register<std::uint16_t>(io + 0x12 + 4 * n) = 0;        // BGxVOFS
  return layer;
}
}  // namespace detail

// Makes `layer` (0-3) of the main engine a text background at priority 0 with zero scroll,
// reading its map from `mapBase` (0-31, 2 KiB units) and its tiles from `tileBase` (0-15, 16 KiB
// units). Returns the layer's id, or -1 (and touches nothing) when an argument is out of range.
inline int bgInit(int layer, BgType type, BgSize size, int mapBase, int tileBase) {
  return detail::bgInitAt(REG_DISPCNT.address(), layer, type, size, mapBase, tileBase);
}
// The same on the sub engine; its ids are 4-7.
inline int bgInitSub(int layer, BgType type, BgSize size, int mapBase, int tileBase) {
  const int id = detail::bgInitAt(REG_DISPCNT_SUB.address(), layer, type, size, mapBase, tileBase);
  return id < 0 ? id : id + 4;
}

}  // namespace ds
