#include "save_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crc32.h"
#include "gba/header.h"

namespace {

// The temporary file: only ever this program's own, so one left by a power cut is removed.
constexpr const char* kTemporary = "slotsave.tmp";
constexpr std::size_t kChunk = 16 * 1024;

FileName nameFor(const char* code, const char* extension, int number) {
  FileName name;
  if (number == 1) {
    std::snprintf(name.text, sizeof name.text, "%s%s", code, extension);
  } else {
    std::snprintf(name.text, sizeof name.text, "%s-%d%s", code, number, extension);
  }
  return name;
}

// Two chunk buffers on the heap, handed back however the store ends.
class Buffers {
 public:
  Buffers() : file_(static_cast<std::uint8_t*>(std::malloc(kChunk))), content_(static_cast<std::uint8_t*>(std::malloc(kChunk))) {}
  ~Buffers() {
    std::free(file_);
    std::free(content_);
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  bool ok() const { return file_ && content_; }
  std::uint8_t* file() const { return file_; }
  std::uint8_t* content() const { return content_; }

 private:
  std::uint8_t* file_;
  std::uint8_t* content_;
};

// Whether the file holds exactly the content; the content's CRC when it does.
bool sameAs(const char* name, Content& content, Content::Pass pass, const Buffers& buffers, Crc32* crc) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  bool same = true;
  const std::size_t total = content.bytes();
  for (std::size_t at = 0; same && at < total; at += kChunk) {
    const std::size_t want = total - at < kChunk ? total - at : kChunk;
    content.read(pass, at, buffers.content(), want);
    same = std::fread(buffers.file(), 1, want, file) == want && std::memcmp(buffers.file(), buffers.content(), want) == 0;
    if (crc) crc->add(buffers.content(), want);
  }
  // Nothing may follow.
  same = same && std::fread(buffers.file(), 1, 1, file) == 0;
  std::fclose(file);
  return same;
}

// Whether two files hold the same bytes.
bool sameFiles(const char* name, const char* other, const Buffers& buffers) {
  FILE* a = std::fopen(name, "rb");
  if (!a) return false;
  FILE* b = std::fopen(other, "rb");
  bool same = b != nullptr;
  while (same) {
    const std::size_t got = std::fread(buffers.file(), 1, kChunk, a);
    same = std::fread(buffers.content(), 1, kChunk, b) == got && std::memcmp(buffers.file(), buffers.content(), got) == 0;
    if (got < kChunk) break;
  }
  if (b) std::fclose(b);
  std::fclose(a);
  return same;
}

Stored::Result writeTemporary(Content& content, const Buffers& buffers, Crc32& crc) {
  std::remove(kTemporary);
  FILE* file = std::fopen(kTemporary, "wb");
  if (!file) return Stored::Result::NoFile;
  bool written = true;
  const std::size_t total = content.bytes();
  for (std::size_t at = 0; written && at < total; at += kChunk) {
    const std::size_t want = total - at < kChunk ? total - at : kChunk;
    content.read(Content::Pass::Writing, at, buffers.content(), want);
    crc.add(buffers.content(), want);
    written = std::fwrite(buffers.content(), 1, want, file) == want;
  }
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return Stored::Result::Written;
  std::remove(kTemporary);
  return Stored::Result::WriteFailed;
}

// Where a look along the game's names, CODE.sav, CODE-2.sav ... CODE-99.sav, stopped.
enum class Found : std::uint8_t {
  Equal,   // a file the check finds equal
  Free,    // the first name no file has, none before it equal
  NoName,  // every name taken, none equal
};

template <typename Equal>
Found findName(const char* code, const char* extension, FileName& name, Equal equal) {
  for (int number = 1; number <= kMostNumbered; ++number) {
    name = nameFor(code, extension, number);
    if (!fileExists(name.text)) return Found::Free;
    if (equal(name.text)) return Found::Equal;
  }
  return Found::NoName;
}

}  // namespace

const char* fileCodeOf(const char* gameCode) { return gba::isPlainGameCode(gameCode) ? gameCode : kFallbackCode; }

bool fileExists(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

long fileBytes(const char* name) {
  FILE* file = std::fopen(name, "rb");
  if (!file) return -1;
  char chunk[512];
  long size = 0;
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) size += static_cast<long>(got);
  std::fclose(file);
  return size;
}

Stored storeNew(const char* code, const char* extension, Content& content) {
  Buffers buffers;
  if (!buffers.ok()) return {Stored::Result::NoMemory, {}};
  Stored stored{Stored::Result::NoName, {}};

  // A file that already holds what one read of the content gives ends it: nothing to write. A
  // read that went wrong makes no file seem equal, but may make an equal one seem different: this
  // look settles no name.
  Crc32 crc;
  const Found before = findName(code, extension, stored.name, [&](const char* name) {
    crc = Crc32();
    return sameAs(name, content, Content::Pass::Comparing, buffers, &crc);
  });
  if (before == Found::Equal) return {Stored::Result::AlreadyThere, stored.name, crc.value()};
  if (before == Found::NoName) return stored;

  // Written under the temporary name and read back against a second read of the content: only
  // bytes two reads agree on get a name, so that a cut at any moment leaves no unchecked file
  // under one, and the name is decided by what was checked.
  crc = Crc32();
  stored.result = writeTemporary(content, buffers, crc);
  if (stored.result != Stored::Result::Written) return stored;
  if (!sameAs(kTemporary, content, Content::Pass::Checking, buffers, nullptr)) {
    std::remove(kTemporary);
    return {Stored::Result::ReadBack, stored.name};
  }
  stored.crc = crc.value();
  switch (findName(code, extension, stored.name, [&](const char* name) { return sameFiles(name, kTemporary, buffers); })) {
    case Found::Equal: stored.result = Stored::Result::AlreadyThere; break;
    case Found::NoName: stored.result = Stored::Result::NoName; break;
    case Found::Free:
      if (std::rename(kTemporary, stored.name.text) == 0) return stored;
      stored.result = Stored::Result::NoFile;
      break;
  }
  std::remove(kTemporary);
  return stored;
}

bool removeLeftoverTemporary() { return fileExists(kTemporary) && std::remove(kTemporary) == 0; }
