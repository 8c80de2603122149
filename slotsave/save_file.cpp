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
  Stored stored{Stored::Result::NoName, {}};
  Buffers buffers;
  if (!buffers.ok()) return {Stored::Result::NoMemory, {}};

  // The first free name; on the way, a file that already holds the content ends it.
  bool free = false;
  for (int number = 1; number <= kMostNumbered && !free; ++number) {
    stored.name = nameFor(code, extension, number);
    if (!fileExists(stored.name.text)) {
      free = true;
      break;
    }
    Crc32 crc;
    if (sameAs(stored.name.text, content, Content::Pass::Comparing, buffers, &crc)) {
      return {Stored::Result::AlreadyThere, stored.name, crc.value()};
    }
  }
  if (!free) return stored;

  Crc32 crc;
  stored.result = writeTemporary(content, buffers, crc);
  if (stored.result != Stored::Result::Written) return stored;
  if (std::rename(kTemporary, stored.name.text) != 0) {
    std::remove(kTemporary);
    stored.result = Stored::Result::NoFile;
    return stored;
  }
  if (!sameAs(stored.name.text, content, Content::Pass::Checking, buffers, nullptr)) {
    std::remove(stored.name.text);  // the new file only: it never replaced anything
    stored.result = Stored::Result::ReadBack;
    return stored;
  }
  stored.crc = crc.value();
  return stored;
}

bool removeLeftoverTemporary() { return fileExists(kTemporary) && std::remove(kTemporary) == 0; }
