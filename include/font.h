// The text font: 96 glyphs of 8 x 8 pixels for the character codes 32 to 127 in order, 8 bytes
// per glyph, one byte per pixel row from the top, 1 bit per pixel with bit 0 the leftmost pixel
// and a set bit meaning ink. Every glyph leaves its top row empty, so lines of text stand apart.
#pragma once

#include <cstdint>

inline constexpr unsigned gfx_font_data_len = 768;
extern const uint8_t gfx_font_data[gfx_font_data_len];
