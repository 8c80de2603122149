// Some emulators keep more after the save in its file (the clock, for one): a few bytes, never as
// many as the smallest save. A file up to this many bytes past a save size is that save and a
// trailer, to the DS program that restores it and to the PC inspector that cuts it off alike.
#pragma once

#include <cstddef>

namespace gba {

inline constexpr std::size_t kLargestSaveTrailer = 512;

}  // namespace gba
