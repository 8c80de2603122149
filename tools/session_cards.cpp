// The session's cards: an image as it stands, or a fresh card in memory filled from a directory
// and copied back into it after the run; each checked once the run is over.
#include "session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "fat/file_system.h"
#include "fat/format.h"
#include "fat/image_file_device.h"
#include "sim/card_check.h"

extern char** environ;

namespace runner {

namespace fs = std::filesystem;

namespace {

// A fresh card holds at least this much, and room to write beside what is copied onto it: the
// largest dump the program makes (the 32 MiB ROM window) next to an earlier one being replaced.
constexpr std::uint64_t kMinCardBytes = 64u << 20;
constexpr std::uint64_t kRoomToWrite = 48u << 20;
constexpr std::uint64_t kMaxCardBytes = 0xFFFFFFFFull * fat::kSectorSize;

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

}  // namespace runner
