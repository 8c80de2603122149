// Linux: open, fstat and mmap.
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace inspect {

MappedFile::MappedFile(const std::filesystem::path& path) : path_(path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gets its own message; any other open failure reports errno's text.
    if (errno == ENOENT) throw InputError(quotedPath(path) + " does not exist");
    throw InputError("cannot read " + quotedPath(path) + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first, because close may change it.
    const int error = errno;
    ::close(fd);
    throw InputError("cannot read " + quotedPath(path) + ": " + std::strerror(error));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw InputError(quotedPath(path) + " is a directory, not a file");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw InputError(quotedPath(path) + " is not a regular file");
  }
  size_ = static_cast<std::size_t>(st.st_size);
  // A zero-length mmap fails, so an empty file is never mapped: data_ stays null and bytes() gives
  // an empty span.
  if (size_ > 0) {
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      const int error = errno;
      ::close(fd);
      throw InputError("cannot read " + quotedPath(path) + ": " + std::strerror(error));
    }
    // The judging reads most of the file, from its end as well as from its start.
    ::madvise(map, size_, MADV_WILLNEED);
    data_ = static_cast<const std::uint8_t*>(map);
  }
  ::close(fd);  // the mapping keeps the file
}

MappedFile::~MappedFile() {
  // Only a mapped file is unmapped, with the size it was mapped at.
  if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace inspect
