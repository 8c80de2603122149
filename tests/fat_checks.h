// GoogleTest checks over the FAT test volumes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fat_tools.h"

namespace fattest {

// Passes when fsck.fat -n finds nothing wrong with the volume, and shows its report otherwise.
inline ::testing::AssertionResult fsckClean(Volume& volume) {
  bool clean = false;
  const std::string report = volume.check(clean);
  if (clean) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fsck.fat -n:\n" << report;
}

}  // namespace fattest
