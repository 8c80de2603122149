// Files the build places at a fixed spot relative to a test's own executable. The build hands the
// test that relative path rather than an absolute one, so that the compiled test does not depend on
// where the checkout lies and a compiler cache serves every clone alike.
#pragma once

#include <filesystem>

inline std::filesystem::path besideTest(const char* relative) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative;
}
