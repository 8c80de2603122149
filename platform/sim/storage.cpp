#include "storage.h"

#include <algorithm>
#include <system_error>

namespace sim {

namespace fs = std::filesystem;

namespace {

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// True when `inner`, with every link resolved, is `root` or lies below it.
bool staysInside(const fs::path& root, const fs::path& inner) {
  std::error_code ec;
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) return false;
  const fs::path realInner = fs::canonical(inner, ec);
  if (ec) return false;
  auto [rootEnd, innerAt] = std::mismatch(realRoot.begin(), realRoot.end(), realInner.begin(), realInner.end());
  return rootEnd == realRoot.end();
}

}  // namespace

Storage::~Storage() {
  if (hostDirectoryBefore_) {
    std::error_code ec;
    fs::current_path(*hostDirectoryBefore_, ec);
  }
}

std::optional<fs::path> Storage::programDirectory() const {
  const auto colon = programPath_.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string device = programPath_.substr(0, colon);
  for (const Device& d : mounted_) {
    if (d.name != device) continue;
    // The directory part of the path inside the device; a loader's path never needs "..", and
    // the program must not be led out of the card by one.
    const fs::path inside = fs::path(programPath_.substr(colon + 1)).relative_path().parent_path();
    for (const fs::path& part : inside) {
      if (part == "..") return std::nullopt;
    }
    const fs::path directory = inside.empty() ? d.root : d.root / inside;
    if (!isDirectory(directory) || !staysInside(d.root, directory)) return std::nullopt;
    return directory;
  }
  return std::nullopt;
}

bool Storage::mount() {
  mounted_.clear();
  if (dsiMode_ && sd_ && isDirectory(*sd_)) mounted_.push_back({"sd", *sd_});
  if (fat_ && isDirectory(*fat_)) mounted_.push_back({"fat", *fat_});
  if (mounted_.empty()) return false;

  std::error_code ec;
  const fs::path directory = fs::absolute(programDirectory().value_or(mounted_.front().root), ec);
  if (!hostDirectoryBefore_) hostDirectoryBefore_ = fs::current_path(ec);
  fs::current_path(directory, ec);
  if (ec) return false;
  current_ = directory;
  return true;
}

}  // namespace sim
