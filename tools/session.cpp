#include "session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "fat/file_system.h"
#include "fat/format.h"
#include "fat/image_file_device.h"
#include "key_script.h"
#include "program_entry.h"
#include "sim/card_check.h"
#include "sim/cartridge_loader.h"
#include "sim/png_file.h"

extern char** environ;

namespace runner {

namespace fs = std::filesystem;

namespace {

// Keys are played from the first whole frame after power-on: the program's first scan happens
// before its first vertical-blank wait, so frame 0 is scanned twice.
constexpr std::uint64_t kFirstKeyFrame = 1;

// A fresh card holds at least this much, and room to write beside what is copied onto it: the
// largest dump the program makes (the 32 MiB ROM window) next to an earlier one being replaced.
constexpr std::uint64_t kMinCardBytes = 64u << 20;
constexpr std::uint64_t kRoomToWrite = 48u << 20;
constexpr std::uint64_t kMaxCardBytes = 0xFFFFFFFFull * fat::kSectorSize;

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

struct ToolRun {
  bool ran = false;
  int status = -1;
  std::string output;
};

// Runs a program with fixed arguments, no shell; `ran` is false when it is not installed.
ToolRun runTool(const std::vector<std::string>& argv) {
  ToolRun result;
  char outputName[] = "/tmp/slotcopy-tool-XXXXXX";
  const int out = mkstemp(outputName);
  if (out < 0) return result;
  ::unlink(outputName);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.ran = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (result.status == 127) result.ran = false;  // the shell's "not found", from a wrapper
    char buffer[4096];
    ssize_t got = 0;
    off_t at = 0;
    while ((got = ::pread(out, buffer, sizeof buffer, at)) > 0) {
      result.output.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }
  ::close(out);
  return result;
}


// The regular files and directories below `root`, each directory before what it holds; links
// are left out, since a card has none.
std::vector<fs::path> treeOf(const fs::path& root, std::uint64_t& bytes) {
  std::vector<fs::path> entries;
  bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(ec) || it->is_regular_file(ec)) entries.push_back(fs::relative(it->path(), root, ec));
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  }
  if (ec) throw UsageError("cannot read '" + root.string() + "': " + ec.message());
  std::sort(entries.begin(), entries.end());
  return entries;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether the file on the card holds exactly what `target` holds already.
bool sameContent(fat::FileSystem& volume, const fat::TreeEntry& entry, const fs::path& target) {
  std::error_code ec;
  if (fs::file_size(target, ec) != entry.size || ec) return false;
  std::ifstream in(target, std::ios::binary);
  fat::File file;
  if (!in || volume.open(file, "/" + entry.path, fat::OpenMode::Read) != fat::Error::None) return false;
  std::vector<char> ours(1 << 20);
  std::vector<char> theirs(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (file.read(ours.data(), ours.size(), got) != fat::Error::None) return false;
    if (got == 0) return in.peek() == std::char_traits<char>::eof();
    if (!in.read(theirs.data(), static_cast<std::streamsize>(got)) || std::memcmp(ours.data(), theirs.data(), got) != 0) {
      return false;
    }
  }
}

bool sameEntry(const fat::TreeEntry& a, const fat::TreeEntry& b) {
  return a.size == b.size && a.directory == b.directory && a.firstCluster == b.firstCluster && a.written == b.written;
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

void Session::removeTemporaryCards() {
  for (const Card& card : cards_) {
    std::error_code ec;
    if (card.temporary && !card.image.empty()) fs::remove(card.image, ec);
  }
}

std::shared_ptr<fat::BlockDevice> Session::sectorsOf(const Card& card) {
  if (card.memory) return std::shared_ptr<fat::BlockDevice>(std::shared_ptr<void>(), card.memory.get());
  auto image = std::make_shared<fat::ImageFileDevice>(card.image.string(), true);
  if (!image->isOpen()) return nullptr;
  return image;
}

bool Session::saveImage(const Card& card) {
  if (card.image.empty()) {
    std::string name = (fs::temp_directory_path() / "slotcopy-card-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    ::close(fd);
    card.image = name;
    card.temporary = true;
  }
  return card.memory->saveImage(card.image.string());
}

Session::~Session() {
  console_.storage().endProgram();
  removeTemporaryCards();
}

Session::Card& Session::addCard(const std::string& device, const fs::path& source, const char* option) {
  std::error_code ec;
  Card card;
  card.device = device;
  if (fs::is_directory(source, ec)) {
    card.directory = fs::absolute(source);
    fillFromDirectory(card);
  } else if (fs::is_regular_file(source, ec)) {
    card.image = fs::absolute(source);
  } else {
    throw UsageError(std::string(option) + " '" + source.string() + "' is neither a directory nor a disk image");
  }
  const std::shared_ptr<fat::BlockDevice> sectors = sectorsOf(card);
  if (!sectors) throw UsageError(std::string("cannot open the card image '") + card.image.string() + "'");
  if (fat::Error e = fat::listTree(*sectors, card.before); e != fat::Error::None) {
    if (card.memory) throw UsageError("the fresh card for '" + source.string() + "' cannot be read back: " + describe(e));
    throw UsageError("the card image '" + card.image.string() + "' holds no usable FAT volume: " + describe(e));
  }
  cards_.push_back(std::move(card));
  return cards_.back();
}

// A fresh card in memory, formatted, with the directory's folders and files copied in. Only
// what is written takes memory.
void Session::fillFromDirectory(Card& card) {
  std::uint64_t bytes = 0;
  const std::vector<fs::path> entries = treeOf(*card.directory, bytes);
  std::uint64_t size = options_.cardSize.value_or(std::max(kMinCardBytes, bytes + bytes / 4 + kRoomToWrite));
  size -= size % fat::kSectorSize;
  if (size > kMaxCardBytes) throw UsageError("a card cannot hold more than 2 TiB");

  const auto sectors = static_cast<std::uint32_t>(size / fat::kSectorSize);
  card.memory = std::make_unique<sim::MemoryCard>(sectors);
  fat::BlockDevice& device = *card.memory;
  auto fail = [](const std::string& why) { throw UsageError(why); };
  if (fat::format(device, sectors, fat::defaultTypeFor(sectors)) != fat::Error::None) {
    fail("a card of " + std::to_string(size) + " bytes is too small (at least 2.1 MB)");
  }
  for (const fs::path& entry : entries) {
    if (!fs::is_directory(*card.directory / entry)) continue;
    if (fat::Error e = fat::makeDirectory(device, entry.generic_string()); e != fat::Error::None) {
      fail("cannot put '" + (*card.directory / entry).string() + "' on the card: " + describe(e));
    }
  }
  fat::FileSystem volume;
  if (volume.mount(device) != fat::Error::None) fail("the fresh card does not mount");
  std::vector<char> buffer(1 << 20);
  for (const fs::path& entry : entries) {
    const fs::path from = *card.directory / entry;
    if (!fs::is_regular_file(from)) continue;
    const std::string path = "/" + entry.generic_string();
    fat::FileInfo info;
    if (volume.stat(path, info) == fat::Error::None) {
      fail("'" + from.string() + "' has the name of another file on a card, where case does not count");
    }
    std::ifstream in(from, std::ios::binary);
    fat::File file;
    fat::Error e = volume.open(file, path, fat::OpenMode::Write);
    while (e == fat::Error::None && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      std::size_t written = 0;
      e = file.write(buffer.data(), static_cast<std::size_t>(in.gcount()), written);
    }
    if (e == fat::Error::None) e = file.close();
    if (e != fat::Error::None) fail("cannot copy '" + from.string() + "' onto the card: " + describe(e));
    if (in.bad()) fail("cannot read '" + from.string() + "'");
  }
  if (volume.unmount() != fat::Error::None) fail("cannot write the fresh card");
}

sim::RunResult Session::run(const std::function<void(sim::Console&)>& progress) {
  if (progress) {
    constexpr std::uint64_t kEveryTenthSecond = sim::Clock::kBusHz / 10;
    console_.setProgressHook([this, progress] { progress(console_); }, kEveryTenthSecond);
  }
  const bool save = options_.program == Program::Save;
  const sim::RunResult result = console_.run([save] { save ? slotsave_main() : slotcopy_main(); });
  console_.setProgressHook(nullptr, 0);
  // Nothing of the program runs again; what it left open reaches the card no more.
  console_.storage().endProgram();
  return result;
}

std::vector<fat::TreeEntry> Session::changedFiles(const Card& card) const {
  const std::shared_ptr<fat::BlockDevice> sectors = sectorsOf(card);
  std::vector<fat::TreeEntry> now;
  if (!sectors || fat::listTree(*sectors, now) != fat::Error::None) return {};
  std::vector<fat::TreeEntry> changed;
  for (const fat::TreeEntry& entry : now) {
    if (entry.directory) continue;
    const auto old = std::find_if(card.before.begin(), card.before.end(),
                                  [&](const fat::TreeEntry& b) { return b.path == entry.path; });
    if (old == card.before.end() || !sameEntry(*old, entry)) changed.push_back(entry);
  }
  return changed;
}

void Session::checkCard(const Card& card) {
  // Our own card, which only our code wrote: checked in place, without writing it out for a
  // PC's checker first.
  if (card.memory) {
    const std::vector<std::string> problems = sim::checkVolume(*card.memory);
    if (problems.empty()) return;
    std::string message = "card " + card.device + ": the runner's check finds the volume damaged:";
    for (const std::string& p : problems) message += "\n  " + p;
    damaged_.push_back(message);
    return;
  }
  // fsck.fat reads a plain volume: a partitioned image's volume is checked from a copy.
  fat::ImageFileDevice device(card.image.string(), true);
  std::uint8_t scratch[fat::kSectorSize];
  fat::Geometry geometry;
  if (fat::findVolume(device, scratch, geometry) != fat::Error::None) {
    damaged_.push_back("card " + card.device + ": no FAT volume is left on '" + card.image.string() + "'");
    return;
  }
  fs::path checked = card.image;
  std::string copy;
  if (geometry.volumeStart != 0) {
    copy = (fs::temp_directory_path() / "slotcopy-volume-XXXXXX").string();
    const int fd = mkstemp(copy.data());
    if (fd < 0) return;
    std::vector<std::uint8_t> chunk(2048 * fat::kSectorSize);
    bool copied = true;
    for (std::uint32_t s = 0; copied && s < geometry.volumeSectors; s += 2048) {
      const std::uint32_t n = std::min<std::uint32_t>(2048, geometry.volumeSectors - s);
      copied = device.readSectors(geometry.volumeStart + s, n, chunk.data()) &&
               ::pwrite(fd, chunk.data(), n * fat::kSectorSize, static_cast<off_t>(s) * fat::kSectorSize) ==
                   static_cast<ssize_t>(n * fat::kSectorSize);
    }
    ::close(fd);
    checked = copy;
    if (!copied) {
      ::unlink(copy.c_str());
      return;
    }
  }
  const ToolRun fsck = runTool({"fsck.fat", "-n", checked.string()});
  if (!copy.empty()) ::unlink(copy.c_str());
  if (fsck.ran && fsck.status != 0) {
    damaged_.push_back("card " + card.device + ": fsck.fat finds the volume damaged:\n" + fsck.output);
  }
}

// Each new or changed file goes into the directory under a temporary name and is then renamed
// into place: a failure leaves every file there whole, old or new, and nothing is written
// through a link.
void Session::copyBack(Card& card) {
  const fs::path& dir = *card.directory;
  const std::shared_ptr<fat::BlockDevice> sectors = sectorsOf(card);
  fat::FileSystem volume;
  if (!sectors || volume.mount(*sectors) != fat::Error::None) throw OutputError("the card no longer mounts");
  auto fail = [&](const fs::path& file, const std::string& why) {
    // The card is kept, so that nothing is lost.
    if (card.memory && !saveImage(card)) {
      throw OutputError("cannot copy '" + file.string() + "' back: " + why + "; nor can the card be kept as an image in " +
                        fs::temp_directory_path().string());
    }
    card.temporary = false;
    throw OutputError("cannot copy '" + file.string() + "' back: " + why + "; the card image is kept as '" +
                      card.image.string() + "'");
  };
  std::vector<char> buffer(1 << 20);
  for (const fat::TreeEntry& entry : changedFiles(card)) {
    const fs::path target = dir / fs::path(entry.path);
    std::error_code ec;
    // Every folder on the way must be a real one inside the directory, never a link.
    fs::path at = dir;
    for (const fs::path& part : fs::path(entry.path).parent_path()) {
      at /= part;
      if (fs::is_symlink(at, ec)) fail(target, "'" + at.string() + "' is a link");
      if (!fs::exists(at, ec)) fs::create_directory(at, ec);
      if (!fs::is_directory(at, ec)) fail(target, "'" + at.string() + "' is not a directory");
    }
    if (fs::is_symlink(target, ec)) fail(target, "it is a link, which is not written through");
    if (fs::is_directory(target, ec)) fail(target, "a directory has that name");
    struct stat old {};
    const bool replacing = ::lstat(target.c_str(), &old) == 0;
    if (replacing && S_ISREG(old.st_mode) && sameContent(volume, entry, target)) continue;  // nothing to bring back

    std::string temporary = (target.parent_path() / ".slotcopy-XXXXXX").string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) fail(target, std::strerror(errno));
    // As a file the user made there would be, or as the one it replaces.
    ::fchmod(fd, replacing ? old.st_mode & 07777 : 0666 & ~currentUmask());
    fat::File file;
    fat::Error e = volume.open(file, "/" + entry.path, fat::OpenMode::Read);
    bool written = e == fat::Error::None;
    while (written) {
      std::size_t got = 0;
      e = file.read(buffer.data(), buffer.size(), got);
      if (e != fat::Error::None || got == 0) break;
      written = ::write(fd, buffer.data(), got) == static_cast<ssize_t>(got);
    }
    const int error = errno;
    // A file that replaces another reaches the disk before the name moves over, so that a crash
    // leaves the old one whole; a new file is left to the system to write, as cp leaves it.
    written = written && e == fat::Error::None && (!replacing || ::fsync(fd) == 0);
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
      const std::string why = e != fat::Error::None ? std::string(fat::describe(e)) : std::strerror(written ? errno : error);
      ::unlink(temporary.c_str());
      fail(target, why);
    }
  }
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
    writeText(*options_.screens / "top.txt", display.topText());
    writeText(*options_.screens / "bottom.txt", display.bottomText());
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

std::vector<StoredFile> Session::storedFiles() const {
  std::vector<StoredFile> stored;
  for (const Card& card : cards_) {
    for (const fat::TreeEntry& entry : changedFiles(card)) {
      StoredFile file{fs::path(card.device + ":/" + entry.path), entry.size, entry.written, std::nullopt};
      if (card.directory && finished_) file.copiedTo = *card.directory / fs::path(entry.path);
      stored.push_back(std::move(file));
    }
  }
  return stored;
}

fs::path Session::imageOf(const std::string& device) const {
  for (const Card& card : cards_) {
    if (card.device != device) continue;
    if (card.memory && !saveImage(card)) return {};
    return card.image;
  }
  return {};
}

std::string Session::keysAtLimit(std::uint64_t frame) const {
  if (keysEndFrame_ == 0) return "No key script was given.";
  if (frame < keysEndFrame_) {
    return "The key script was still playing: frame " + std::to_string(frame) + " of the " +
           std::to_string(keysEndFrame_) + " it takes.";
  }
  return "The key script had run out at frame " + std::to_string(keysEndFrame_) + ", " +
         std::to_string(frame - keysEndFrame_) + " frames before the limit.";
}

void Session::report(const sim::RunResult& result, std::ostream& out) const {
  const sim::Display& display = console_.display();
  // The highlighted line is marked outside the screen's 32 columns, so that the text alone shows
  // what a pick would take.
  const std::string rule = "  +" + std::string(32, '-') + "+\n";
  for (const auto& [title, screen] : {std::pair{"Top screen", sim::Screen::Top}, {"Bottom screen", sim::Screen::Bottom}}) {
    out << title << ":\n" << rule;
    const std::vector<std::string> lines = display.lines(screen);
    const std::vector<bool> highlighted = display.highlighted(screen);
    for (std::size_t row = 0; row < lines.size(); ++row) {
      out << (highlighted[row] ? "> |" : "  |") << lines[row] << std::string(32 - lines[row].size(), ' ') << "|\n";
    }
    out << rule;
  }

  const std::vector<StoredFile> stored = storedFiles();
  if (cards_.empty()) out << "Storage: none\n";
  else if (stored.empty()) out << "Storage: nothing written\n";
  for (const StoredFile& f : stored) {
    char written[32];
    std::snprintf(written, sizeof written, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (f.written >> 25),
                  f.written >> 21 & 0xF, f.written >> 16 & 0x1F, f.written >> 11 & 0x1F, f.written >> 5 & 0x3F,
                  (f.written & 0x1F) * 2);
    out << "Stored: " << f.path.string() << " (" << f.bytes << " bytes, dated " << written << ")";
    if (f.copiedTo) out << ", copied to " << f.copiedTo->string();
    out << '\n';
  }
  for (const std::string& d : damaged_) out << "Warning: " << d << '\n';
  const bool cutShort = result.end == sim::RunEnd::TimeLimit || result.end == sim::RunEnd::Fault;
  const bool leftPending = std::any_of(stored.begin(), stored.end(),
                                       [](const StoredFile& f) { return f.path.filename() == "save.tmp"; });
  if (cutShort && (!damaged_.empty() || leftPending)) {
    out << "The run ended while the program wrote to the card. This is what a power cut leaves on a DS: a save.tmp "
           "that is not complete, and clusters that no file owns (lost clusters), which a PC's check of the card "
           "(fsck.fat -a) frees.\n";
  }

  char time[96];
  std::snprintf(time, sizeof time, "Console time: %.3f s (%llu frames)\n", sim::Clock::toSeconds(result.cycles),
                static_cast<unsigned long long>(result.cycles / sim::Clock::kCyclesPerFrame));
  out << time;
  switch (result.end) {
    case sim::RunEnd::Halted: out << "The program halted.\n"; break;
    case sim::RunEnd::TimeLimit:
      out << "Stopped at the limit of " << options_.maxSeconds << " s of console time; the program had not halted. "
          << keysAtLimit(result.cycles / sim::Clock::kCyclesPerFrame) << '\n';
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

std::string progressLine(sim::Console& console) {
  const sim::GbaSlot& slot = console.slot();
  const double seconds = sim::Clock::toSeconds(console.clock().now());
  char line[128];
  if (slot.romReads > 0) {
    constexpr std::uint64_t kWindowBytes = 32u << 20;
    const std::uint64_t bytes = std::min(slot.romReads * 2, kWindowBytes);
    // Rounded down, so that 100% means every byte.
    std::snprintf(line, sizeof line, "console time %7.2f s, %5.2f of 32 MiB read from the cartridge (%3llu%%)", seconds,
                  static_cast<double>(bytes) / (1 << 20), static_cast<unsigned long long>(bytes * 100 / kWindowBytes));
  } else {
    std::snprintf(line, sizeof line, "console time %7.2f s, %4llu KiB read from the cartridge's save", seconds,
                  static_cast<unsigned long long>(slot.sramReads / 1024));
  }
  return line;
}

}  // namespace runner
