#include "session.h"

#include <cstdio>
#include <fstream>

#include "key_script.h"
#include "program_entry.h"
#include "sim/cartridge_loader.h"
#include "sim/png_file.h"

namespace runner {

namespace fs = std::filesystem;

namespace {

// Keys are played from the first whole frame after power-on: the program's first scan happens
// before its first vertical-blank wait, so frame 0 is scanned twice.
constexpr std::uint64_t kFirstKeyFrame = 1;

fs::path existingDirectory(const fs::path& dir, const char* what) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw UsageError(std::string(what) + " '" + dir.string() + "' is not a directory");
  return fs::absolute(dir);
}

void writeText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  if (!out.flush()) throw UsageError("cannot write '" + file.string() + "'");
}

}  // namespace

Session::Session(const Options& options) : options_(options) {
  // The program changes the current directory when it mounts its storage; outputs written after
  // the run must still land where the person meant.
  for (auto* path : {&options_.screens, &options_.backupOut, &options_.trace}) {
    if (*path) *path = fs::absolute(**path);
  }
  const KeyScript keys = parseKeyScript(options.keys);
  if (keys.error) throw UsageError(*keys.error);
  scheduleKeys(keys.steps, console_.keypad(), kFirstKeyFrame);

  if (!(options.maxSeconds > 0)) throw UsageError("--max-seconds must be more than 0");
  console_.clock().setLimit(sim::Clock::fromSeconds(options.maxSeconds));

  const bool cartridge = !options.noCart && (options.rom || options.backup);
  if (cartridge) {
    try {
      auto pak = sim::loadCartridge(options.rom, sim::parseBackupSpec(options.backup.value_or("none")));
      cartridge_ = pak.get();
      console_.slot().insert(std::move(pak));
    } catch (const sim::CartridgeError& e) {
      throw UsageError(e.what());
    }
  }
  if (options.backupOut && (!cartridge_ || !cartridge_->backup())) {
    throw UsageError("--backup-out needs a cartridge with a backup chip (--backup KIND[:FILE])");
  }

  sim::Storage& storage = console_.storage();
  if (options.dsiSd) {
    const fs::path sd = existingDirectory(*options.dsiSd, "--dsi-sd");
    storage.setSdDirectory(sd);
    storage.setDsiMode(true);
    devices_.emplace_back("sd", sd);
  }
  if (options.storage) {
    const fs::path fat = existingDirectory(*options.storage, "--storage");
    storage.setFatDirectory(fat);
    devices_.emplace_back("fat", fat);
  }
  storage.setProgramPath(options.path);
  for (const auto& [name, dir] : devices_) before_[name] = snapshot(dir);

  if (options.screens) {
    std::error_code ec;
    fs::create_directories(*options.screens, ec);
    existingDirectory(*options.screens, "--screens");
  }
  if (options.trace) {
    traceFile_.reset(std::fopen(options.trace->c_str(), "w"));
    if (!traceFile_) throw UsageError("cannot write the trace to '" + options.trace->string() + "'");
    console_.trace().setSink([file = traceFile_.get()](const sim::Access& a) {
      std::fputs(sim::describe(a).c_str(), file);
      std::fputc('\n', file);
    });
  }
}

Session::~Session() = default;

sim::RunResult Session::run(const std::function<void(sim::Console&)>& progress) {
  if (progress) {
    constexpr std::uint64_t kEveryTenthSecond = sim::Clock::kBusHz / 10;
    console_.setProgressHook([this, progress] { progress(console_); }, kEveryTenthSecond);
  }
  const sim::RunResult result = console_.run([] { slotcopy_main(); });
  console_.setProgressHook(nullptr, 0);
  return result;
}

void Session::writeOutputs() {
  if (options_.screens) {
    const sim::Display& display = console_.display();
    try {
      sim::writePng(*options_.screens / "top.png", display.topScreen());
      sim::writePng(*options_.screens / "bottom.png", display.bottomScreen());
    } catch (const std::runtime_error& e) {
      throw UsageError(e.what());
    }
    writeText(*options_.screens / "top.txt", display.topText());
    writeText(*options_.screens / "bottom.txt", display.bottomText());
  }
  if (options_.backupOut) {
    try {
      sim::saveBackup(*cartridge_, *options_.backupOut);
    } catch (const sim::CartridgeError& e) {
      throw UsageError(e.what());
    }
  }
  if (traceFile_) std::fflush(traceFile_.get());
}

Session::Snapshot Session::snapshot(const fs::path& root) {
  Snapshot files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files[fs::relative(it->path(), root, ec)] = {it->file_size(ec), it->last_write_time(ec)};
  }
  return files;
}

std::vector<StoredFile> Session::storedFiles() const {
  std::vector<StoredFile> stored;
  for (const auto& [name, dir] : devices_) {
    const Snapshot& before = before_.at(name);
    for (const auto& [path, now] : snapshot(dir)) {
      const auto old = before.find(path);
      if (old != before.end() && old->second.bytes == now.bytes && old->second.written == now.written) continue;
      stored.push_back({fs::path(name + ":/") / path, now.bytes});
    }
  }
  return stored;
}

void Session::report(const sim::RunResult& result, std::ostream& out) const {
  const sim::Display& display = console_.display();
  const std::string rule = "+" + std::string(32, '-') + "+\n";
  for (const auto& [title, screen] : {std::pair{"Top screen", sim::Screen::Top}, {"Bottom screen", sim::Screen::Bottom}}) {
    out << title << ":\n" << rule;
    for (const std::string& line : display.lines(screen)) out << '|' << line << std::string(32 - line.size(), ' ') << "|\n";
    out << rule;
  }

  const std::vector<StoredFile> stored = storedFiles();
  if (devices_.empty()) out << "Storage: none\n";
  else if (stored.empty()) out << "Storage: nothing written\n";
  for (const StoredFile& f : stored) out << "Stored: " << f.path.string() << " (" << f.bytes << " bytes)\n";

  char time[96];
  std::snprintf(time, sizeof time, "Console time: %.3f s (%llu frames)\n", sim::Clock::toSeconds(result.cycles),
                static_cast<unsigned long long>(result.cycles / sim::Clock::kCyclesPerFrame));
  out << time;
  switch (result.end) {
    case sim::RunEnd::Halted: out << "The program halted.\n"; break;
    case sim::RunEnd::TimeLimit:
      out << "Stopped at the limit of " << options_.maxSeconds << " s of console time; the program had not halted.\n";
      break;
    case sim::RunEnd::Returned: out << "The program returned from main, which it never should.\n"; break;
    case sim::RunEnd::Fault: out << "The console stopped the program: " << result.fault << ".\n"; break;
  }
}

ExitStatus exitStatusOf(const sim::RunResult& result) {
  switch (result.end) {
    case sim::RunEnd::Halted: return kHalted;
    case sim::RunEnd::TimeLimit: return kTimeLimit;
    case sim::RunEnd::Returned: return kProgramReturned;
    case sim::RunEnd::Fault: return kFault;
  }
  return kProgramReturned;
}

}  // namespace runner
