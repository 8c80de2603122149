// The run: a console set up as the options say, the program run on it, and what it leaves
// written out afterwards. The cards are session_cards.cpp's, the report session_report.cpp's.
#include "session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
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
  if (!out.flush()) throw OutputError("cannot write '" + file.string() + "'");
}

// A directory we can make files in, found out before the run rather than after it.
void checkWritable(const fs::path& dir, const char* what) {
  std::string probe = (dir / ".slotcopy-probe-XXXXXX").string();
  const int fd = mkstemp(probe.data());
  if (fd < 0) throw UsageError(std::string("cannot write into ") + what + " '" + dir.string() + "'");
  ::close(fd);
  ::unlink(probe.c_str());
}

}  // namespace

std::int64_t parseDate(const std::string& text) {
  std::tm t{};
  int consumed = 0;
  const char* s = text.c_str();
  bool read = std::sscanf(s, "%4d-%2d-%2d%n", &t.tm_year, &t.tm_mon, &t.tm_mday, &consumed) == 3;
  if (read && s[consumed] != '\0') {
    const char* rest = s + consumed;
    int more = 0;
    read = (*rest == ' ' || *rest == 'T') &&
           (std::sscanf(rest + 1, "%2d:%2d:%2d%n", &t.tm_hour, &t.tm_min, &t.tm_sec, &more) == 3 ||
            (t.tm_sec = 0, std::sscanf(rest + 1, "%2d:%2d%n", &t.tm_hour, &t.tm_min, &more) == 2)) &&
           rest[1 + more] == '\0';
  }
  const int year = t.tm_year, month = t.tm_mon, day = t.tm_mday;
  read = read && year >= 2000 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && t.tm_hour >= 0 &&
         t.tm_hour <= 23 && t.tm_min >= 0 && t.tm_min <= 59 && t.tm_sec >= 0 && t.tm_sec <= 59;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  const std::time_t seconds = read ? timegm(&t) : -1;
  // timegm moves a 31st of a short month on; a date that moved was none.
  if (seconds == -1 || t.tm_mday != day) {
    throw UsageError("--date '" + text + "' is no date from 2000-01-01 to 2099-12-31 as YYYY-MM-DD[ HH:MM[:SS]]");
  }
  return seconds;
}

Session::Session(const Options& options) : options_(options) {
  for (auto* path : {&options_.screens, &options_.backupOut, &options_.trace}) {
    if (*path) *path = fs::absolute(**path);
  }
  const KeyScript keys = parseKeyScript(options.keys);
  if (keys.error) throw UsageError(*keys.error);
  if (!keys.steps.empty()) keysEndFrame_ = scheduleKeys(keys.steps, console_.keypad(), kFirstKeyFrame);

  // Console time counts cycles in 64 bits; 1e9 s (about 31 years) is far inside what it can count.
  if (!(options.maxSeconds > 0 && options.maxSeconds <= kMaxSeconds)) {
    throw UsageError("--max-seconds must be more than 0 and at most 1e9");
  }
  console_.clock().setLimit(sim::Clock::fromSeconds(options.maxSeconds));
  console_.arm7Serving = options.arm7;
  if (options.date) console_.clock().setDateAtPowerOn(parseDate(*options.date));

  if (options.noCart && (options.rom || options.backup)) {
    throw UsageError("--no-cart leaves the slot empty: it cannot go with --rom or --backup");
  }
  const bool cartridge = !options.noCart && (options.rom || options.backup);
  if (cartridge) {
    try {
      auto pak = sim::loadCartridge(options.rom, sim::parseBackupSpec(options.backup.value_or("none")), &console_.clock());
      if (options.flaky) pak->setFlaky(sim::parseFlakyByte(*options.flaky));
      cartridge_ = pak.get();
      console_.slot().insert(std::move(pak));
    } catch (const sim::CartridgeError& e) {
      throw UsageError(e.what());
    }
  }
  if (options.flaky && !cartridge_) throw UsageError("--flaky needs a cartridge (--rom or --backup)");
  if (options.backupOut && (!cartridge_ || !cartridge_->backup())) {
    throw UsageError("--backup-out needs a cartridge with a backup chip (--backup KIND[:FILE])");
  }

  if (options.screens) {
    std::error_code ec;
    fs::create_directories(*options.screens, ec);
    existingDirectory(*options.screens, "--screens");
    checkWritable(*options.screens, "--screens");
  }
  if (options.trace) {
    traceFile_.reset(std::fopen(options.trace->c_str(), "w"));
    if (!traceFile_) throw UsageError("cannot write the trace to '" + options.trace->string() + "'");
    std::fprintf(traceFile_.get(),
                 "# time: console time in bus cycles (%llu a second); R/W and width: a read or a write of 8, 16 "
                 "or 32 bits; address; value (hex); \"(nothing)\": no device answered; a DMA's units and the data "
                 "cache calls say so\n",
                 static_cast<unsigned long long>(sim::Clock::kBusHz));
    console_.trace().setSink([file = traceFile_.get()](const sim::Access& a) {
      std::fputs(sim::describe(a).c_str(), file);
      std::fputc('\n', file);
    });
  }

  if (options.card && options.storage) throw UsageError("--card and --storage both name the card: give one");
  if (options.cardSize && !options.storage && !(options.dsiSd && fs::is_directory(*options.dsiSd))) {
    throw UsageError("--card-size is the size of a fresh card for --storage (or a --dsi-sd directory)");
  }
  sim::Storage& storage = console_.storage();
  try {
    if (options.dsiSd) {
      const Card& sd = addCard("sd", *options.dsiSd, "--dsi-sd");
      if (sd.memory) storage.setSdCard(*sd.memory);
      else storage.setSdCard(sd.image, ::access(sd.image.c_str(), W_OK) != 0);
      storage.setDsiMode(true);
    }
    if (options.card || options.storage) {
      const Card& card = addCard("fat", options.card ? *options.card : *options.storage, options.card ? "--card" : "--storage");
      // An image we may only read is a card with its write-protect switch on.
      if (card.memory) storage.setFatCard(*card.memory);
      else storage.setFatCard(card.image, ::access(card.image.c_str(), W_OK) != 0);
    }
  } catch (...) {
    removeTemporaryCards();
    throw;
  }
  storage.setProgramPath(options.path);
}

Session::~Session() {
  console_.storage().endProgram();
  removeTemporaryCards();
}

sim::RunResult Session::run(const std::function<void(sim::Console&)>& progress) {
  if (progress) {
    constexpr std::uint64_t kEveryTenthSecond = sim::Clock::kBusHz / 10;
    console_.setProgressHook([this, progress] { progress(console_); }, kEveryTenthSecond);
  }
  const bool save = options_.program == Program::Save;
  // slotsave waits for keys only in its menus and at its questions, never counting frames: once
  // the script is over there, nothing more can happen.
  console_.setStopWhenWaitingForKeys(save);
  const sim::RunResult result = console_.run([save] { save ? slotsave_main() : slotcopy_main(); });
  console_.setProgressHook(nullptr, 0);
  // Nothing of the program runs again; what it left open reaches the card no more.
  console_.storage().endProgram();
  return result;
}

void Session::writeOutputs() {
  if (options_.screens) {
    const sim::Display& display = console_.display();
    try {
      sim::writePng(*options_.screens / "top.png", display.topScreen());
      sim::writePng(*options_.screens / "bottom.png", display.bottomScreen());
    } catch (const std::runtime_error& e) {
      throw OutputError(e.what());
    }
    writeText(*options_.screens / "top.txt", framedScreen(display, sim::Screen::Top));
    writeText(*options_.screens / "bottom.txt", framedScreen(display, sim::Screen::Bottom));
  }
  if (options_.backupOut) {
    try {
      sim::saveBackup(*cartridge_, *options_.backupOut);
    } catch (const sim::CartridgeError& e) {
      throw OutputError(e.what());
    }
  }
  if (traceFile_ && (std::fflush(traceFile_.get()) != 0 || std::ferror(traceFile_.get()))) {
    throw OutputError("cannot write the trace to '" + options_.trace->string() + "': " + std::strerror(errno));
  }
  if (finished_) return;
  finished_ = true;
  for (Card& card : cards_) {
    checkCard(card);
    if (card.directory) copyBack(card);
  }
}

ExitStatus exitStatusOf(const sim::RunResult& result) {
  switch (result.end) {
    case sim::RunEnd::Halted: return kHalted;
    case sim::RunEnd::TimeLimit: return kTimeLimit;
    case sim::RunEnd::Returned: return kProgramReturned;
    case sim::RunEnd::Fault: return kFault;
    case sim::RunEnd::WaitingForKeys: return kWaitingForKeys;
  }
  return kProgramReturned;
}

}  // namespace runner
