/*
 * Drives the PC's FAT tools for the tests and handles the files they work on. runTool spawns one
 * program with a fixed environment and gathers its exit status and combined output, and the other
 * helpers build on it. A Volume runs mkfs.fat once; when partitioned, it wraps the result in a
 * disk image with a one-entry MBR. toTools and fromTools then copy the volume's bytes between that
 * image and the plain file the tools use, so each side must be synced before the other reads. Most
 * failures throw std::runtime_error through fail.
 */
#include "fat_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fattest {

namespace {

// At 512-byte sectors this puts the partition 1 MiB into the disk image.
constexpr std::uint64_t kPartitionStartSector = 2048;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Copies in 1 MiB steps, so a source shorter than fromOffset plus length fails with a short read.
// Without truncateTarget the target is opened in|out, which keeps bytes outside the range but
// needs the file to exist already.
void copyRange(const std::string& from, std::uint64_t fromOffset, const std::string& to,
               std::uint64_t toOffset, std::uint64_t length, bool truncateTarget) {
  std::ifstream in(from, std::ios::binary);
  std::fstream out(to, std::ios::binary | std::ios::in | std::ios::out |
                           (truncateTarget ? std::ios::trunc : std::ios::openmode{}));
  if (!in || !out) fail("cannot copy " + from + " to " + to);
  in.seekg(static_cast<std::streamoff>(fromOffset));
  out.seekp(static_cast<std::streamoff>(toOffset));
  std::vector<char> buffer(1 << 20);
  while (length > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(step))) fail("short read from " + from);
    out.write(buffer.data(), static_cast<std::streamsize>(step));
    length -= step;
  }
  if (!out.flush()) fail("cannot write " + to);
}

// Any nonzero status throws, including -1 when the tool did not exit normally.
void expectSuccess(const std::vector<std::string>& argv) {
  const ToolResult r = runTool(argv);
  if (r.status != 0) fail(argv[0] + " failed (" + std::to_string(r.status) + "): " + r.output);
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& argv) {
  // posix_spawn rather than fork: a test process may hold hundreds of MiB (and, under
  // AddressSanitizer, a shadow of it), which fork would copy the page tables of for every tool.
  // mkfs.fat and fsck.fat live in sbin, which an ordinary user's PATH may lack; mtools must not
  // insist on floppy geometry for an image of any size.
  const char* path = std::getenv("PATH");
  // The sbin directories go last, so the user's own PATH entries still win; with no PATH set,
  // /usr/bin:/bin is searched.
  const std::string searchPath = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  std::string program = argv.at(0);
  // A bare name is tried in each searchPath directory in order, and the first executable wins. If
  // none matches, the bare name is passed to posix_spawn, which does no PATH search.
  if (program.find('/') == std::string::npos) {
    std::string::size_type from = 0;
    for (;;) {
      const std::string::size_type to = searchPath.find(':', from);
      // For the last entry, to is npos, so substr takes the rest: in "/a:/b" with from 3, the
      // candidate is "/b/" plus the tool's name.
      const std::string candidate = searchPath.substr(from, to - from) + "/" + argv[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        program = candidate;
        break;
      }
      if (to == std::string::npos) break;
      from = to + 1;
    }
  }
  // These three come first, and inherited entries with the same names are dropped so the child
  // sees each variable once.
  std::vector<std::string> environment = {"PATH=" + searchPath, "MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("PATH=", 0) != 0 && entry.rfind("MTOOLS_SKIP_CHECK=", 0) != 0 && entry.rfind("LC_ALL=", 0) != 0) {
      environment.push_back(entry);
    }
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& e : environment) env.push_back(e.data());
  env.push_back(nullptr);

  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child's exec. The dup2 actions give it stdout and
  // stderr copies without that flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) fail("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end here; otherwise read would never see end-of-file after the
  // child exits.
  close(pipeFds[1]);
  ToolResult result;
  if (spawned != 0) {
    close(pipeFds[0]);
    result.status = 127;  // as a shell says of a command it cannot run
    result.output = argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  char buffer[4096];
  for (;;) {
    // The pipe is drained before waitpid, so a child that fills the pipe buffer cannot block
    // forever.
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by a signal reports -1, not a signal number.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "fat-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so templ becomes the directory's real name.
  if (mkdtemp(templ.data()) == nullptr) fail("mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

Bytes pattern(std::size_t size, std::uint32_t seed) {
  Bytes data(size);
  // A 32-bit xorshift generator stepped once per byte, keeping its low byte. The seed is
  // multiplied first so that neighbouring seeds start far apart.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return data;
}

Bytes readHostFile(const std::string& path) {
  // Opening at the end makes tellg return the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) fail("cannot read " + path);
  // In one piece: images run to tens of MiB, too many to take byte by byte in a debug build.
  Bytes data(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) {
    fail("cannot read " + path);
  }
  return data;
}

void writeHostFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) fail("cannot write " + path);
}

// -C makes mkfs.fat create a new file whose size, in KiB, is the last argument.
Volume::Volume(TempDir& dir, const VolumeSpec& spec) : dir_(dir), partitioned_(spec.partitioned) {
  volume_ = dir_.unique("volume");
  std::vector<std::string> mkfs = {"mkfs.fat", "-C", "-F", std::to_string(spec.fatBits), "-s",
                                   std::to_string(spec.sectorsPerCluster)};
  if (spec.rootEntries != 0) {
    mkfs.push_back("-r");
    mkfs.push_back(std::to_string(spec.rootEntries));
  }
  if (spec.wholeDiskMbr) mkfs.push_back("--mbr=y");
  mkfs.push_back(volume_);
  mkfs.push_back(std::to_string(spec.kibibytes));
  expectSuccess(mkfs);
  if (!partitioned_) {
    image_ = volume_;
    return;
  }

  // An MBR with one FAT partition (type 0x0C, LBA) 1 MiB in, the volume behind it.
  partitionOffset_ = kPartitionStartSector * 512;
  // 16384 KiB gives 16777216 bytes, or 32768 sectors in the partition entry.
  partitionBytes_ = std::uint64_t{static_cast<unsigned>(spec.kibibytes)} * 1024;
  image_ = dir_.unique("disk");
  Bytes mbr(512, 0);
  // The first partition entry sits at byte 446: type at +4, start sector at +8, sector count at
  // +12. memcpy stores them in host byte order.
  std::uint8_t* entry = mbr.data() + 446;
  entry[4] = spec.fatBits == 32 ? 0x0C : 0x0E;
  const std::uint32_t start = kPartitionStartSector;
  const auto sectors = static_cast<std::uint32_t>(partitionBytes_ / 512);
  std::memcpy(entry + 8, &start, 4);
  std::memcpy(entry + 12, &sectors, 4);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  writeHostFile(image_, mbr);
  // resize_file pads the image with zeros up to the partition's end before fromTools copies the
  // volume in at the 1 MiB offset.
  std::filesystem::resize_file(image_, partitionOffset_ + partitionBytes_);
  fromTools();
}

void Volume::toTools() {
  if (partitioned_) copyRange(image_, partitionOffset_, volume_, 0, partitionBytes_, true);
}

void Volume::fromTools() {
  if (partitioned_) copyRange(volume_, 0, image_, partitionOffset_, partitionBytes_, false);
}

void Volume::put(const std::string& path, const Bytes& data) {
  const std::string host = dir_.unique("put");
  writeHostFile(host, data);
  // -o overwrites an existing file of that name instead of asking.
  expectSuccess({"mcopy", "-i", volume_, "-o", host, path});
}

void Volume::makeDirectory(const std::string& path) { expectSuccess({"mmd", "-i", volume_, path}); }

void Volume::erase(const std::string& path) { expectSuccess({"mdel", "-i", volume_, path}); }

Bytes Volume::get(const std::string& path, bool* found) {
  const std::string host = dir_.unique("get");
  const ToolResult r = runTool({"mcopy", "-n", "-i", volume_, path, host});
  // A failed copy counts as not found. With no found pointer, it throws instead of returning
  // empty.
  if (found != nullptr) *found = r.status == 0;
  if (r.status != 0) {
    if (found == nullptr) fail("mcopy could not read " + path + ": " + r.output);
    return {};
  }
  return readHostFile(host);
}

std::string Volume::list(const std::string& path) {
  const ToolResult r = runTool({"mdir", "-i", volume_, path});
  if (r.status != 0) fail("mdir failed: " + r.output);
  return r.output;
}

std::string Volume::check(bool& clean) {
  // -n keeps fsck.fat from writing, so checking never changes the volume.
  const ToolResult r = runTool({"fsck.fat", "-n", volume_});
  clean = r.status == 0;
  return r.output;
}

}  // namespace fattest
