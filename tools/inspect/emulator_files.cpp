#include "emulator_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mapped_file.h"

namespace inspect {

namespace fs = std::filesystem;

namespace {

bool usableGameCode(const std::string& code) {
  return code.size() == 4 &&
         std::all_of(code.begin(), code.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// One file being written under a temporary name in its final directory.
class PartialFile {
 public:
  explicit PartialFile(const fs::path& final) : final_(final) {
    std::string pattern = (final.parent_path() / ("." + final.filename().string() + ".partial-XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) fail("cannot create a file in " + quotedPath(final.parent_path()));
    temp_ = pattern;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  void write(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
      const ssize_t n = ::write(fd_, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("cannot write " + quotedPath(final_));
      data += n;
      length -= static_cast<std::size_t>(n);
    }
  }

  // Durable before it takes the final name, so a crash never leaves an empty file under it.
  void finish() {
    if (::fsync(fd_) != 0) fail("cannot write " + quotedPath(final_));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write " + quotedPath(final_));
  }

  // Takes the final name; without `replace`, never over an existing file, even one made since the check.
  void rename(bool replace) {
    const int flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), flags) != 0) {
      if (errno == EEXIST) throw InputError(quotedPath(final_) + " exists; give --force to replace it");
      fail("cannot rename " + quotedPath(temp_) + " to " + quotedPath(final_));
    }
    temp_.clear();
  }

 private:
  [[noreturn]] static void fail(const std::string& what) { throw InputError(what + ": " + std::strerror(errno)); }

  fs::path final_;
  fs::path temp_;
  int fd_ = -1;
};

}  // namespace

OutputPlan planOutputs(const fs::path& dir, const std::optional<Dump>& rom, const RomFacts* romFacts,
                       const std::optional<Dump>& save, const SaveFacts* saveFacts) {
  OutputPlan plan;
  const bool romWritten = rom && romFacts && !romFacts->emptySlot;
  std::string name;
  if (romWritten) {
    name = usableGameCode(romFacts->header.gameCode) ? romFacts->header.gameCode : rom->path.stem().string();
  } else if (save) {
    name = save->path.stem().string();
  }

  if (rom && romFacts) {
    if (romWritten) {
      plan.files.push_back({dir / (name + ".gba"), rom->bytes, romFacts->romSize});
    } else {
      plan.skipped.push_back("No .gba written: the ROM dump is of an empty slot.");
    }
  }
  if (save && saveFacts) {
    if (saveFacts->emulatorSize) {
      plan.files.push_back({dir / (name + ".sav"), save->bytes, *saveFacts->emulatorSize});
    } else {
      plan.skipped.push_back("No .sav written: the game saves to an EEPROM and this file is not that save.");
    }
  }
  return plan;
}

void withholdWrongSave(OutputPlan& plan, const std::vector<Problem>& problems) {
  const auto wrong = std::find_if(problems.begin(), problems.end(), [](const Problem& p) {
    return p.code == "save-too-small" || p.code == "blank-save" || p.code == "banks-equal";
  });
  if (wrong == problems.end()) return;
  const auto save = std::find_if(plan.files.begin(), plan.files.end(),
                                 [](const OutputFile& file) { return file.path.extension() == ".sav"; });
  if (save == plan.files.end()) return;
  plan.files.erase(save);
  plan.skipped.push_back("No .sav written: an emulator would load it as the game's save, which it is not (" +
                         wrong->code + "); dump the save again, or give --force to write it anyway.");
}

void checkOutputs(const OutputPlan& plan, bool replace, const std::vector<fs::path>& inputs) {
  for (const OutputFile& file : plan.files) {
    std::error_code ec;
    const fs::path dir = file.path.parent_path();
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) throw InputError(quotedPath(dir) + " is not a directory");
    const fs::file_status status = fs::status(file.path, ec);
    if (!fs::exists(status)) continue;
    for (const fs::path& input : inputs) {
      if (fs::equivalent(input, file.path, ec)) {
        throw InputError(quotedPath(file.path) + " is an input; give another --out directory so that the dump is kept");
      }
    }
    if (fs::is_directory(status)) throw InputError(quotedPath(file.path) + " is a directory");
    if (!replace) throw InputError(quotedPath(file.path) + " exists; give --force to replace it");
  }
}

void writeOutputs(const OutputPlan& plan, bool replace) {
  if (plan.files.empty()) return;
  std::error_code ec;
  const fs::path dir = plan.files.front().path.parent_path();
  if (!dir.empty() && !fs::is_directory(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw InputError("cannot create " + quotedPath(dir) + ": " + ec.message());
  }

  constexpr std::size_t kChunk = 1 << 20;
  std::vector<std::unique_ptr<PartialFile>> partial;
  for (const OutputFile& file : plan.files) {
    partial.push_back(std::make_unique<PartialFile>(file.path));
    const std::uint64_t fromSource = std::min<std::uint64_t>(file.bytes, file.source.size());
    for (std::uint64_t at = 0; at < fromSource; at += kChunk) {
      partial.back()->write(file.source.data() + at,
                            static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, fromSource - at)));
    }
    if (file.bytes > fromSource) {
      const std::vector<std::uint8_t> erased(static_cast<std::size_t>(file.bytes - fromSource), 0xFF);
      partial.back()->write(erased.data(), erased.size());
    }
    partial.back()->finish();
  }
  for (auto& file : partial) file->rename(replace);
}

}  // namespace inspect
