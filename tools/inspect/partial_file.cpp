// Linux: mkstemp, fsync and renameat2, which can refuse to replace.
#include "partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "mapped_file.h"

namespace inspect {

namespace {

// Reads errno when it throws, so it must be called right after the failing system call.
[[noreturn]] void fail(const std::string& what) { throw InputError(what + ": " + std::strerror(errno)); }

}  // namespace

PartialFile::PartialFile(const std::filesystem::path& final) : final_(final) {
  // The hidden temporary sits beside the final file, so the later rename stays within one
  // directory; mkstemp replaces the six X's.
  std::string pattern = (final.parent_path() / ("." + final.filename().string() + ".partial-XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail("cannot create a file in " + quotedPath(final.parent_path()));
  handle_ = fd;
  temp_ = pattern;
  // mkstemp creates the file as 0600; umask is read by setting it and putting it back, so the file
  // gets the mode an ordinary create would give.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
}

PartialFile::~PartialFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // A temporary that was never renamed into place is deleted, which is how a failed write leaves
  // nothing behind.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void PartialFile::write(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write " + quotedPath(final_));
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void PartialFile::finish() {
  const int fd = static_cast<int>(handle_);
  if (::fsync(fd) != 0) fail("cannot write " + quotedPath(final_));
  // handle_ is cleared before close, so the destructor never closes this descriptor a second time,
  // even if this close fails.
  handle_ = -1;
  if (::close(fd) != 0) fail("cannot write " + quotedPath(final_));
}

void PartialFile::rename(bool replace) {
  const int flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(), flags) != 0) {
    if (errno == EEXIST) throw InputError(quotedPath(final_) + " appeared meanwhile; give --replace to replace it");
    fail("cannot rename " + quotedPath(temp_) + " to " + quotedPath(final_));
  }
  // Cleared so the destructor does not unlink the temporary's name once it is gone.
  temp_.clear();
}

}  // namespace inspect
