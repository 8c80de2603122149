// Windows: a new file made with CREATE_NEW, flushed, and moved into place with MoveFileExW,
// which replaces only when told to.
#include "partial_file.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "mapped_file.h"

namespace inspect {

namespace {

// Turns the stored integer back into the HANDLE it was made from.
HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The error is taken first: building the message may make calls of its own.
[[noreturn]] void fail(DWORD error, const std::string& what) {
  throw InputError(what + ": " + std::system_category().message(static_cast<int>(error)));
}

}  // namespace

PartialFile::PartialFile(const std::filesystem::path& final) : final_(final) {
  // The counter is shared by every PartialFile in the process, and the process id keeps other
  // processes apart. For example, C:\out\game.sav first tries .game.sav.partial-<pid>-0 in C:\out.
  static unsigned made = 0;
  DWORD error = ERROR_FILE_EXISTS;
  // Up to 100 names are tried. Only a name already taken moves on to the next; any other error
  // ends the loop and is reported.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring suffix = L".partial-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(made++);
    const std::filesystem::path temp = final.parent_path() / (L"." + final.filename().wstring() + suffix);
    // CREATE_NEW fails on an existing file instead of opening it, and share mode 0 keeps others
    // from opening the file meanwhile.
    const HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
      temp_ = temp;
      return;
    }
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS) break;
  }
  fail(error, "cannot create a file in " + quotedPath(final.parent_path()));
}

PartialFile::~PartialFile() {
  // The handle is closed before the delete, since a file still open with no delete sharing cannot
  // be deleted. rename clears temp_, which spares the renamed file.
  if (handle_ != -1) ::CloseHandle(handleOf(handle_));
  if (!temp_.empty()) ::DeleteFileW(temp_.c_str());
}

void PartialFile::write(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    // WriteFile takes a DWORD count, so lengths above 1 GiB go in chunks of 1<<30 bytes. A partial
    // write continues from where it stopped, and a write of zero bytes counts as a failure so the
    // loop cannot spin.
    const DWORD chunk = length > (1u << 30) ? (1u << 30) : static_cast<DWORD>(length);
    DWORD n = 0;
    if (!::WriteFile(handleOf(handle_), data, chunk, &n, nullptr) || n == 0) {
      const DWORD error = ::GetLastError();
      fail(error, "cannot write " + quotedPath(final_));
    }
    data += n;
    length -= n;
  }
}

void PartialFile::finish() {
  const HANDLE file = handleOf(handle_);
  const bool flushed = ::FlushFileBuffers(file);
  DWORD error = ::GetLastError();
  // handle_ is cleared before the close, so the destructor never closes the handle a second time,
  // even when this method throws.
  handle_ = -1;
  const bool closed = ::CloseHandle(file);
  // When both steps fail, the flush's error is the one reported.
  if (flushed && !closed) error = ::GetLastError();
  if (!flushed || !closed) fail(error, "cannot write " + quotedPath(final_));
}

void PartialFile::rename(bool replace) {
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move is on the disk.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!::MoveFileExW(temp_.c_str(), final_.c_str(), flags)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      throw InputError(quotedPath(final_) + " appeared meanwhile; give --replace to replace it");
    }
    fail(error, "cannot rename " + quotedPath(temp_) + " to " + quotedPath(final_));
  }
  // From here on the file exists only under its final name, so the destructor must not delete it.
  temp_.clear();
}

}  // namespace inspect
