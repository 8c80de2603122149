// Files named after the game, written so that nothing already on the card is ever replaced:
// CODE.sav, or when that holds something else CODE-2.sav, CODE-3.sav ... up to CODE-99.sav
// (the same for .gba). A file already holding the very same bytes is left as it is and nothing
// is written. A new file is written under a temporary name, read back and compared with the
// content read again, and only then named: after the files already there are compared with it,
// so that bytes already on the card are never stored twice.
#pragma once

#include <cstddef>
#include <cstdint>

// What goes into a file, read afresh at each pass: a save in memory, or the cartridge's ROM.
class Content {
 public:
  enum class Pass : std::uint8_t {
    Comparing,  // with a file already on the card
    Writing,
    Checking,   // with the file just written, read back
  };
  virtual std::size_t bytes() const = 0;
  // Copies [at, at + size) of the content into `to`.
  virtual void read(Pass pass, std::size_t at, std::uint8_t* to, std::size_t size) = 0;

 protected:
  ~Content() = default;
};

// "AMYE-99.sav" and its NUL, with room to spare.
struct FileName {
  char text[20] = {};
};

// The name files of a game are written under: its game code, or kFallbackCode when that is not
// four letters or digits (a FAT name must not carry what such a code may hold).
inline constexpr const char* kFallbackCode = "GAME";
const char* fileCodeOf(const char* gameCode);

struct Stored {
  enum class Result : std::uint8_t {
    Written,       // a new file, read back equal
    AlreadyThere,  // a file with these bytes exists: nothing written
    NoName,        // every name up to CODE-99 is taken
    NoFile,        // the file could not be created or named
    WriteFailed,   // the card did not take every byte (full)
    ReadBack,      // the file did not read back as written, and is removed unnamed
    NoMemory,
  };
  Result result;
  FileName name;
  std::uint32_t crc = 0;  // of the content, for Written and AlreadyThere
};

inline constexpr int kMostNumbered = 99;

// `code` names the file, `extension` is ".sav" or ".gba".
Stored storeNew(const char* code, const char* extension, Content& content);

// The bytes a file holds, read to its end (card files are read in order only); -1 when it cannot
// be opened.
long fileBytes(const char* name);
bool fileExists(const char* name);

// Removes the temporary file a power cut left in the middle of a write; true when there was one.
bool removeLeftoverTemporary();
