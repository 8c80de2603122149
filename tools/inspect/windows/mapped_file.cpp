// Windows: the file opened by its UTF-16 name and mapped as a section view.
#include "mapped_file.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace inspect {

namespace {

// Turns a Windows error code into the system's text for it.
std::string why(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) : path_(path) {
  // The attributes are read first, so a missing file and a directory each get their own message
  // before any open is tried.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      throw InputError(quotedPath(path) + " does not exist");
    }
    throw InputError("cannot read " + quotedPath(path) + ": " + why(error));
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw InputError(quotedPath(path) + " is a directory, not a file");

  // Others may go on reading or writing it: the inspector only reads.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw InputError("cannot read " + quotedPath(path) + ": " + why(::GetLastError()));
  // Only disk files pass here; pipes and character devices are refused, and their handle is closed
  // first.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    throw InputError(quotedPath(path) + " is not a regular file");
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    throw InputError("cannot read " + quotedPath(path) + ": " + why(error));
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  // An empty file is not mapped, because a mapping of a zero-length file fails. data_ keeps its
  // initial value.
  if (size_ > 0) {
    const HANDLE section = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = section ? ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : nullptr;
    // The error is read right after the calls, before CloseHandle can overwrite it.
    const DWORD error = ::GetLastError();
    if (section) ::CloseHandle(section);  // the view keeps the section
    if (!view) {
      ::CloseHandle(file);
      throw InputError("cannot read " + quotedPath(path) + ": " + why(error));
    }
    // The file handle is closed next, and the view alone keeps the contents reachable until the
    // destructor unmaps it.
    data_ = static_cast<const std::uint8_t*>(view);
  }
  ::CloseHandle(file);
}

MappedFile::~MappedFile() {
  if (data_) ::UnmapViewOfFile(data_);
}

}  // namespace inspect
