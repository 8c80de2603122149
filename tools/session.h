// One run of the program on a fresh simulated console, as the runner's options describe it:
// the cartridge, the storage, the keys, the limit; and what is left afterwards to look at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/console.h"
#include "sim/game_pak.h"

namespace runner {

// Bad options or unreadable input: the runner says what and exits with kBadInput.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum ExitStatus { kHalted = 0, kProgramReturned = 1, kBadInput = 2, kTimeLimit = 3, kFault = 4 };

struct Options {
  std::optional<std::filesystem::path> rom;
  std::optional<std::string> backup;  // KIND[:FILE]
  bool noCart = false;
  std::optional<std::filesystem::path> storage;  // backs "fat"
  std::optional<std::filesystem::path> dsiSd;    // backs "sd", and the console runs in DSi mode
  std::optional<std::filesystem::path> backupOut;
  std::string path = "fat:/slotcopy.nds";
  std::string keys;
  double maxSeconds = 60;
  std::optional<std::filesystem::path> screens;
  std::optional<std::filesystem::path> trace;
};

struct StoredFile {
  std::filesystem::path path;  // as the program sees it: device name and path on the card
  std::uintmax_t bytes;
};

class Session {
 public:
  // Sets up the console; throws UsageError naming the problem.
  explicit Session(const Options& options);
  ~Session();

  // Runs the program until it halts or the limit comes; `progress` (if any) is called now and
  // then while it runs.
  sim::RunResult run(const std::function<void(sim::Console&)>& progress = {});

  // Writes what the options ask for after a run: screens, the backup chip's contents.
  void writeOutputs();
  // Files the run created or changed on the storage.
  std::vector<StoredFile> storedFiles() const;
  // The screens as text, the files stored, the console time and how the run ended.
  void report(const sim::RunResult& result, std::ostream& out) const;

  sim::Console& console() { return console_; }

 private:
  struct Seen {
    std::uintmax_t bytes;
    std::filesystem::file_time_type written;
  };
  using Snapshot = std::map<std::filesystem::path, Seen>;
  static Snapshot snapshot(const std::filesystem::path& root);

  Options options_;
  sim::Console console_;
  const sim::GamePak* cartridge_ = nullptr;  // owned by the console's slot
  std::vector<std::pair<std::string, std::filesystem::path>> devices_;  // name, host directory
  std::map<std::string, Snapshot> before_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile_{nullptr, &std::fclose};
};

ExitStatus exitStatusOf(const sim::RunResult& result);

}  // namespace runner
