// GoogleTest checks over the FAT test volumes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fat/block_device.h"
#include "fat/geometry.h"
#include "fat/volume.h"
#include "fat_tools.h"

namespace fattest {

// Passes when fsck.fat -n finds nothing wrong with the volume, and shows its report otherwise.
inline ::testing::AssertionResult fsckClean(Volume& volume) {
  bool clean = false;
  const std::string report = volume.check(clean);
  if (clean) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fsck.fat -n:\n" << report;
}

// Opens `v` over `card` the way a mount does, without the rest of a mount, so that a test can
// read the volume's own structures (its directories, its FAT) as they are.
inline ::testing::AssertionResult openVolume(fat::BlockDevice& card, fat::Volume& v) {
  v.device = &card;
  v.data.attach(&card);
  if (const fat::Error e = fat::findVolume(card, v.data.data(), v.geometry); e != fat::Error::None) {
    return ::testing::AssertionFailure() << "no FAT volume found: error " << static_cast<int>(e);
  }
  v.data.attach(&card);
  if (const fat::Error e = v.fat.attach(card, v.geometry); e != fat::Error::None) {
    return ::testing::AssertionFailure() << "its FAT does not attach: error " << static_cast<int>(e);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fattest
