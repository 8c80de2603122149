#include "directory.h"

#include <cstring>

#include "bytes.h"

namespace fat {

namespace {

constexpr std::uint32_t kSlotSize = 32;
constexpr std::uint32_t kSlotsPerSector = kSectorSize / kSlotSize;
constexpr std::uint32_t kMaxSlots = 65536;  // a directory may not grow past 2 MiB
constexpr std::uint8_t kDeleted = 0xE5;
constexpr std::uint8_t kLastLongSlot = 0x40;
constexpr std::uint32_t kMaxLongSlots = 20;  // 255 units at 13 per slot
constexpr std::uint32_t kMaxTail = 999999;

bool isLongNameSlot(const std::uint8_t* p) { return (p[11] & 0x3F) == attr::kLongName; }

// A slot whose 8.3 name a new name must not take: a file's or a directory's, not deleted.
bool holdsShortName(const std::uint8_t* p) {
  return p[0] != kDeleted && !isLongNameSlot(p) && !(p[11] & attr::kVolumeLabel);
}

}  // namespace

void setEntryCluster(std::uint8_t* entry, std::uint32_t cluster) {
  store16(entry + 20, static_cast<std::uint16_t>(cluster >> 16));
  store16(entry + 26, static_cast<std::uint16_t>(cluster));
}

std::uint32_t entryCluster(const std::uint8_t* entry, FatType type) {
  const std::uint32_t high = type == FatType::Fat32 ? load16(entry + 20) : 0;
  return high << 16 | load16(entry + 26);
}

void setEntrySize(std::uint8_t* entry, std::uint32_t size) { store32(entry + 28, size); }

void setEntryCreated(std::uint8_t* entry, DosTime stamp) {
  entry[13] = 0;
  store16(entry + 14, stamp.time);
  store16(entry + 16, stamp.date);
  setEntryWritten(entry, stamp);
}

void setEntryWritten(std::uint8_t* entry, DosTime stamp) {
  store16(entry + 18, stamp.date);
  store16(entry + 22, stamp.time);
  store16(entry + 24, stamp.date);
}

// Steps through a directory's slots, following its cluster chain. However its chain runs,
// a walk ends within the directory size limit: a chain that loops is found out in at most
// 65,536 slots, not after as many clusters as the card has.
class Directory::Walker {
 public:
  Walker(Volume& volume, std::uint32_t first) : v_(volume), first_(first), cluster_(first) {}

  bool atEnd() const { return end_; }
  std::uint32_t index() const { return index_; }

  Error slot(std::uint8_t*& out, EntryPlace& place) {
    const Geometry& g = v_.geometry;
    if (first_ != 0 && !checked_) {
      if (Error e = checkCluster(cluster_); e != Error::None) return e;
      checked_ = true;
    }
    place.sector = first_ == 0 ? g.rootStart + sector_ : g.clusterSector(cluster_) + sector_;
    place.offset = static_cast<std::uint16_t>(slotInSector_ * kSlotSize);
    if (Error e = v_.data.load(place.sector); e != Error::None) return e;
    out = v_.data.data() + place.offset;
    return Error::None;
  }

  // Moves to the next slot. A directory that ends gets a new, zeroed cluster when `grow`;
  // the fixed root directory cannot grow.
  Error advance(bool grow) {
    const Geometry& g = v_.geometry;
    ++index_;
    if (++slotInSector_ < kSlotsPerSector) return Error::None;
    slotInSector_ = 0;
    ++sector_;
    if (first_ == 0) {
      if (sector_ == g.rootSectors) end_ = true;
      return Error::None;
    }
    if (sector_ < g.sectorsPerCluster) return Error::None;
    sector_ = 0;
    std::uint32_t next = 0;
    if (Error e = v_.fat.next(cluster_, next); e != Error::None) return e;
    if (v_.fat.isEnd(next)) {
      if (!grow) {
        end_ = true;
        return Error::None;
      }
      if (index_ >= kMaxSlots) return Error::DirectoryFull;
      // The new cluster is zeroed before the directory's chain reaches it: a cut in between
      // leaves it lost, never a directory that runs on into old data read as entries.
      if (Error e = v_.fat.allocate(0, next); e != Error::None) return e;
      for (std::uint32_t s = 0; s < g.sectorsPerCluster; ++s) {
        if (Error e = v_.data.loadBlank(g.clusterSector(next) + s); e != Error::None) return e;
      }
      if (Error e = v_.data.flush(); e != Error::None) return e;
      if (Error e = v_.fat.flush(); e != Error::None) return e;
      if (Error e = v_.fat.link(cluster_, next); e != Error::None) return e;
    } else if (!g.isDataCluster(next) || index_ >= kMaxSlots) {
      return Error::Corrupt;  // a free or reserved cluster, or more than a directory can hold
    } else {
      checked_ = false;
    }
    cluster_ = next;
    return Error::None;
  }

  Error seek(std::uint32_t index) {
    while (index_ < index) {
      if (end_) return Error::Corrupt;
      if (Error e = advance(false); e != Error::None) return e;
    }
    return Error::None;
  }

 private:
  // A directory cluster the table calls free would be handed out for file data, and the
  // file would be written over the directory's entries.
  Error checkCluster(std::uint32_t cluster) {
    if (!v_.geometry.isDataCluster(cluster)) return Error::Corrupt;
    std::uint32_t value = 0;
    if (Error e = v_.fat.next(cluster, value); e != Error::None) return e;
    return value == 0 ? Error::Corrupt : Error::None;
  }

  Volume& v_;
  std::uint32_t first_;
  std::uint32_t cluster_;
  std::uint32_t sector_ = 0;         // within the cluster, or within the fixed root
  std::uint32_t slotInSector_ = 0;
  std::uint32_t index_ = 0;
  bool checked_ = false;             // the current cluster is known to be in use
  bool end_ = false;
};

Error Directory::find(const LongName& name, FoundEntry& out) {
  Walker w(volume_, first_);
  // The long-name slots seen so far: the ordinal expected next (0: the entry itself), or -1.
  int pending = -1;
  std::uint8_t checksum = 0;
  bool longMatch = false;
  std::uint32_t runStart = 0;

  for (; !w.atEnd(); ) {
    std::uint8_t* p = nullptr;
    EntryPlace place;
    if (Error e = w.slot(p, place); e != Error::None) return e;
    if (p[0] == 0x00) break;  // nothing is used past this slot
    if (p[0] == kDeleted) {
      pending = -1;
    } else if (isLongNameSlot(p)) {
      const unsigned ordinal = p[0] & 0x1F;
      if (p[0] & kLastLongSlot) {
        if (ordinal == 0 || ordinal > kMaxLongSlots) {
          pending = -1;
        } else {
          pending = static_cast<int>(ordinal) - 1;
          checksum = p[13];
          runStart = w.index();
          longMatch = longNameSlotMatches(p, name, ordinal, true);
        }
      } else if (pending > 0 && static_cast<int>(ordinal) == pending && p[13] == checksum) {
        longMatch = longMatch && longNameSlotMatches(p, name, ordinal, false);
        --pending;
      } else {
        pending = -1;
      }
    } else if (p[11] & attr::kVolumeLabel) {
      pending = -1;
    } else {
      const bool hasLong = pending == 0 && checksum == shortNameChecksum(p);
      if ((hasLong && longMatch) || shortNameMatches(p, name)) {
        out.place = place;
        out.firstSlot = hasLong ? runStart : w.index();
        out.slotCount = w.index() - out.firstSlot + 1;
        out.attributes = p[11];
        out.firstCluster = entryCluster(p, volume_.geometry.type);
        out.size = load32(p + 28);
        return Error::None;
      }
      pending = -1;
    }
    if (Error e = w.advance(false); e != Error::None) return e;
  }
  return Error::NotFound;
}

Error Directory::findDots(bool parent, FoundEntry& out) {
  Walker w(volume_, first_);
  for (int i = 0; i < 2 && !w.atEnd(); ++i) {
    std::uint8_t* p = nullptr;
    EntryPlace place;
    if (Error e = w.slot(p, place); e != Error::None) return e;
    if (p[0] == '.' && p[1] == (parent ? '.' : ' ') && (p[11] & attr::kDirectory)) {
      out.place = place;
      out.firstSlot = w.index();
      out.slotCount = 1;
      out.attributes = p[11];
      out.firstCluster = entryCluster(p, volume_.geometry.type);
      out.size = 0;
      return Error::None;
    }
    if (Error e = w.advance(false); e != Error::None) return e;
  }
  return Error::NotFound;
}

Error Directory::shortNameInUse(const ShortName name, const SlotRun& reuse, bool& used) {
  Walker w(volume_, first_);
  for (; !w.atEnd(); ) {
    std::uint8_t* p = nullptr;
    EntryPlace place;
    if (Error e = w.slot(p, place); e != Error::None) return e;
    if (p[0] == 0x00) break;
    if (holdsShortName(p) && !reuse.contains(w.index()) && std::memcmp(p, name, 11) == 0) {
      used = true;
      return Error::None;
    }
    if (Error e = w.advance(false); e != Error::None) return e;
  }
  used = false;
  return Error::None;
}

// One walk of the directory settles a batch of candidate tails, so that even a directory
// full of "~n" names costs a few hundred walks, not one walk for each name it holds.
Error Directory::freeTail(const ShortName basis, const SlotRun& reuse, std::uint32_t& tail) {
  constexpr std::uint32_t kBatch = 256;
  for (std::uint32_t first = 1; first <= kMaxTail; first += kBatch) {
    std::uint32_t taken[kBatch / 32] = {};
    Walker w(volume_, first_);
    for (; !w.atEnd(); ) {
      std::uint8_t* p = nullptr;
      EntryPlace place;
      if (Error e = w.slot(p, place); e != Error::None) return e;
      if (p[0] == 0x00) break;
      if (holdsShortName(p) && !reuse.contains(w.index())) {
        const std::uint32_t n = numericTailOf(p, basis);
        if (n >= first && n - first < kBatch) taken[(n - first) / 32] |= 1u << ((n - first) % 32);
      }
      if (Error e = w.advance(false); e != Error::None) return e;
    }
    for (std::uint32_t i = 0; i < kBatch && first + i <= kMaxTail; ++i) {
      if (!(taken[i / 32] & 1u << (i % 32))) {
        tail = first + i;
        return Error::None;
      }
    }
  }
  return Error::DirectoryFull;
}

Error Directory::findFreeRun(std::uint32_t count, const SlotRun& reuse, std::uint32_t& start, bool& pastEnd) {
  Walker w(volume_, first_);
  std::uint32_t run = 0;
  bool pastLast = false;  // after a 0x00 slot every slot is free
  for (;;) {
    if (w.atEnd()) return first_ == 0 ? Error::DirectoryFull : Error::Corrupt;
    bool free = pastLast || reuse.contains(w.index());
    if (!free) {
      std::uint8_t* p = nullptr;
      EntryPlace place;
      if (Error e = w.slot(p, place); e != Error::None) return e;
      pastLast = p[0] == 0x00;
      free = pastLast || p[0] == kDeleted;
    }
    run = free ? run + 1 : 0;
    if (run == count) {
      start = w.index() + 1 - count;
      pastEnd = pastLast;
      return Error::None;
    }
    if (Error e = w.advance(true); e != Error::None) return e;
  }
}

Error Directory::add(const LongName& name, const std::uint8_t* model, const SlotRun& reuse,
                     EntryPlace& out) {
  ShortName shortName;
  bool needsLong = true;
  if (exactShortName(name, shortName)) {
    needsLong = false;
  } else {
    bool needsTail = basisShortName(name, shortName);
    if (!needsTail) {
      if (Error e = shortNameInUse(shortName, reuse, needsTail); e != Error::None) return e;
    }
    if (needsTail) {
      std::uint32_t tail = 0;
      if (Error e = freeTail(shortName, reuse, tail); e != Error::None) return e;
      addNumericTail(shortName, tail);
    }
  }
  if (shortName[0] == kDeleted) shortName[0] = 0x05;  // a leading 0xE5 would read as deleted

  const std::uint32_t longSlots = needsLong ? static_cast<std::uint32_t>(name.slots()) : 0;
  std::uint32_t start = 0;
  bool pastEnd = false;
  if (Error e = findFreeRun(longSlots + 1, reuse, start, pastEnd); e != Error::None) return e;
  if (reuse.count != 0) {
    if (Error e = markDeleted(reuse); e != Error::None) return e;
  }
  if (pastEnd) {
    // Slots after the one that ends a directory are free whatever they hold; a new entry over
    // that end moves it to the slot after the entry, written first, so that what lay behind
    // the old end never reads as entries.
    Walker end(volume_, first_);
    if (Error e = end.seek(start + longSlots + 1); e != Error::None && e != Error::Corrupt) return e;
    if (end.index() == start + longSlots + 1 && !end.atEnd()) {
      std::uint8_t* p = nullptr;
      EntryPlace place;
      if (Error e = end.slot(p, place); e != Error::None) return e;
      if (p[0] != 0x00) {
        p[0] = 0x00;
        volume_.data.markDirty();
      }
    }
  }

  const std::uint8_t checksum = shortNameChecksum(shortName);
  Walker w(volume_, first_);
  if (Error e = w.seek(start); e != Error::None) return e;
  for (std::uint32_t i = 0; i <= longSlots; ++i) {
    std::uint8_t* p = nullptr;
    EntryPlace place;
    if (Error e = w.slot(p, place); e != Error::None) return e;
    if (i < longSlots) {
      fillLongNameSlot(p, name, longSlots - i, checksum);  // the name's end comes first
    } else {
      std::memcpy(p, shortName, 11);
      std::memcpy(p + 11, model + 11, kSlotSize - 11);
      out = place;
    }
    volume_.data.markDirty();
    if (i < longSlots) {
      if (Error e = w.advance(false); e != Error::None) return e;
    }
  }
  return Error::None;
}

Error Directory::takeOver(const FoundEntry& existing, const std::uint8_t* model) {
  if (Error e = volume_.data.load(existing.place.sector); e != Error::None) return e;
  std::uint8_t* p = volume_.data.data() + existing.place.offset;
  constexpr std::uint32_t kCaseFlags = 12;  // lower-case base/extension marks of an 8.3 name
  const std::uint8_t caseFlags = p[kCaseFlags];
  std::memcpy(p + 11, model + 11, kSlotSize - 11);
  p[kCaseFlags] = caseFlags;
  volume_.data.markDirty();
  return Error::None;
}

Error Directory::namesCluster(std::uint32_t cluster, bool& named) {
  named = false;
  Walker w(volume_, first_);
  for (; !w.atEnd(); ) {
    std::uint8_t* p = nullptr;
    EntryPlace place;
    if (Error e = w.slot(p, place); e != Error::None) return e;
    if (p[0] == 0x00) break;
    if (p[0] != kDeleted && !isLongNameSlot(p) && !(p[11] & attr::kVolumeLabel) &&
        entryCluster(p, volume_.geometry.type) == cluster) {
      named = true;
      return Error::None;
    }
    if (Error e = w.advance(false); e != Error::None) return e;
  }
  return Error::None;
}

Error Directory::markDeleted(const SlotRun& run) {
  Walker w(volume_, first_);
  if (Error e = w.seek(run.first); e != Error::None) return e;
  for (std::uint32_t i = 0; i < run.count; ++i) {
    std::uint8_t* p = nullptr;
    EntryPlace place;
    if (Error e = w.slot(p, place); e != Error::None) return e;
    p[0] = kDeleted;
    volume_.data.markDirty();
    if (i + 1 < run.count) {
      if (Error e = w.advance(false); e != Error::None) return e;
    }
  }
  return Error::None;
}

}  // namespace fat
