// Directory entries: finding a name, making room for and writing a new entry with its long-name
// slots, and marking entries deleted. A directory is named by its first cluster (0: the fixed
// root directory of FAT12/16).
#pragma once

#include <cstdint>

#include "error.h"
#include "names.h"
#include "volume.h"

namespace fat {

namespace attr {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kVolumeLabel = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
inline constexpr std::uint8_t kLongName = 0x0F;
}  // namespace attr

// Where an entry's 32 bytes are: device sector and byte offset in it.
struct EntryPlace {
  std::uint32_t sector = 0;
  std::uint16_t offset = 0;
};

// An entry found by name, with the run of slots (long-name slots and the entry) it occupies.
struct FoundEntry {
  EntryPlace place;
  std::uint32_t firstSlot = 0;
  std::uint32_t slotCount = 0;
  std::uint8_t attributes = 0;
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;
  bool isDirectory() const { return attributes & attr::kDirectory; }
};

// A run of slots to keep out of consideration (an entry about to be replaced).
struct SlotRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  bool contains(std::uint32_t slot) const { return slot >= first && slot - first < count; }
};

class Directory {
 public:
  Directory(Volume& volume, std::uint32_t firstCluster) : volume_(volume), first_(firstCluster) {}

  // Looks `name` up by its long name or its short name, ignoring case.
  Error find(const LongName& name, FoundEntry& out);
  // Finds the "." or ".." entry.
  Error findDots(bool parent, FoundEntry& out);

  // Adds an entry for `name` whose bytes 11..31 (attributes, times, cluster, size) come from
  // `model`, with a short name unique in this directory. The slots of `replaced` (an entry
  // the new one takes the place of) are deleted once room is found and may be reused; until
  // then nothing is changed but, when it had no room, the directory growing by a cluster.
  Error add(const LongName& name, const std::uint8_t* model, const SlotRun& replaced, EntryPlace& out);

  // Gives the entry `existing` (found in this directory by the name it keeps) the bytes 11..31
  // of `model`, keeping its own name slots and name case: replacing a file needs no new
  // slots, even in a full fixed root directory.
  Error takeOver(const FoundEntry& existing, const std::uint8_t* model);

  Error markDeleted(const SlotRun& run);

  // Whether an entry here (a file's, a directory's, "." or "..") names `cluster` as its first.
  Error namesCluster(std::uint32_t cluster, bool& named);

 private:
  class Walker;
  Error shortNameInUse(const ShortName name, const SlotRun& reuse, bool& used);
  Error freeTail(const ShortName basis, const SlotRun& reuse, std::uint32_t& tail);
  // `pastEnd`: the run reaches past the slot that ends the directory (first byte 0x00).
  Error findFreeRun(std::uint32_t count, const SlotRun& reuse, std::uint32_t& start, bool& pastEnd);

  Volume& volume_;
  std::uint32_t first_;
};

// Fields of a 32-byte entry.
void setEntryCluster(std::uint8_t* entry, std::uint32_t cluster);
// Bytes 20-21 are the cluster's high half on FAT32 only; FAT12/16 leave them to other uses
// (OS/2 extended attributes, DR-DOS access rights).
std::uint32_t entryCluster(const std::uint8_t* entry, FatType type);
void setEntrySize(std::uint8_t* entry, std::uint32_t size);
// Stamps the creation, last access and last write times.
void setEntryCreated(std::uint8_t* entry, DosTime stamp);
// Stamps the last write (and access) time.
void setEntryWritten(std::uint8_t* entry, DosTime stamp);

}  // namespace fat
