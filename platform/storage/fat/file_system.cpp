#include "file_system.h"

#include <cstring>

namespace fat {

namespace {

constexpr DosTime kNoClock = {(1 << 5) | 1, 0};  // 1980-01-01 00:00:00

bool isDot(std::string_view c) { return c == "."; }
bool isDotDot(std::string_view c) { return c == ".."; }

// The next component of `path` from `at`, skipping separators; empty at the end.
std::string_view nextComponent(std::string_view path, std::size_t& at) {
  while (at < path.size() && path[at] == '/') ++at;
  const std::size_t start = at;
  while (at < path.size() && path[at] != '/') ++at;
  return path.substr(start, at - start);
}

}  // namespace

Error FileSystem::mount(BlockDevice& device) {
  if (mounted_) {
    if (Error e = unmount(); e != Error::None) return e;
  }
  volume_.device = &device;
  volume_.data.attach(&device);
  Geometry geometry;
  // The data buffer doubles as scratch space while nothing else uses it.
  if (Error e = findVolume(device, volume_.data.data(), geometry); e != Error::None) return e;
  volume_.data.attach(&device);
  volume_.geometry = geometry;
  if (Error e = volume_.fat.attach(device, geometry); e != Error::None) return e;
  current_ = volume_.rootCluster();
  mounted_ = true;
  return Error::None;
}

Error FileSystem::unmount() {
  if (!mounted_) return Error::NotMounted;
  const Error e = flush();
  mounted_ = false;
  return e;
}

Error FileSystem::flush() {
  if (!mounted_) return Error::NotMounted;
  if (Error e = volume_.data.flush(); e != Error::None) return e;
  return volume_.fat.flush();
}

Error FileSystem::freeClusters(std::uint32_t& out) {
  if (!mounted_) return Error::NotMounted;
  return volume_.fat.countFree(out);
}

DosTime FileSystem::now() const { return clock_ != nullptr ? clock_() : kNoClock; }

Error FileSystem::enter(std::uint32_t directory, std::string_view component, std::uint32_t& out) {
  const std::uint32_t root = volume_.rootCluster();
  if (isDot(component)) {
    out = directory;
    return Error::None;
  }
  FoundEntry found;
  if (isDotDot(component)) {
    if (directory == root) {
      out = root;
      return Error::None;
    }
    if (Error e = Directory(volume_, directory).findDots(true, found); e != Error::None) {
      return e == Error::NotFound ? Error::Corrupt : e;
    }
  } else {
    LongName name;
    if (!parseLongName(component, name)) return Error::InvalidName;
    if (Error e = Directory(volume_, directory).find(name, found); e != Error::None) return e;
    if (!found.isDirectory()) return Error::NotADirectory;
  }
  // ".." of a directory just below the root names the root as cluster 0, even on FAT32. Any
  // other cluster outside the data area is no directory: entering it would read, and later
  // write, sectors of the FAT or past the volume's end.
  if (found.firstCluster == 0 && isDotDot(component)) {
    out = root;
    return Error::None;
  }
  if (!volume_.geometry.isDataCluster(found.firstCluster)) return Error::Corrupt;
  out = found.firstCluster;
  return Error::None;
}

Error FileSystem::splitPath(std::string_view path, std::uint32_t& directory, std::string_view& leaf) {
  if (!mounted_) return Error::NotMounted;
  if (path.empty()) return Error::NotFound;
  directory = path.front() == '/' ? volume_.rootCluster() : current_;
  std::size_t at = 0;
  std::string_view component = nextComponent(path, at);
  for (;;) {
    std::size_t after = at;
    const std::string_view following = nextComponent(path, after);
    if (following.empty()) break;
    if (Error e = enter(directory, component, directory); e != Error::None) return e;
    component = following;
    at = after;
  }
  if (component.empty() || isDot(component) || isDotDot(component)) {
    if (!component.empty()) {
      if (Error e = enter(directory, component, directory); e != Error::None) return e;
    }
    leaf = {};
  } else {
    leaf = component;
  }
  return Error::None;
}

Error FileSystem::findFile(std::string_view path, std::uint32_t& directory, FoundEntry& out) {
  std::string_view leaf;
  if (Error e = splitPath(path, directory, leaf); e != Error::None) return e;
  if (leaf.empty()) return Error::IsADirectory;
  LongName name;
  if (!parseLongName(leaf, name)) return Error::InvalidName;
  if (Error e = Directory(volume_, directory).find(name, out); e != Error::None) return e;
  return out.isDirectory() ? Error::IsADirectory : Error::None;
}

Error FileSystem::changeDirectory(std::string_view path) {
  std::uint32_t directory = 0;
  std::string_view leaf;
  if (Error e = splitPath(path, directory, leaf); e != Error::None) return e;
  if (!leaf.empty()) {
    if (Error e = enter(directory, leaf, directory); e != Error::None) return e;
  }
  current_ = directory;
  return Error::None;
}

Error FileSystem::stat(std::string_view path, FileInfo& out) {
  std::uint32_t directory = 0;
  FoundEntry found;
  const Error e = findFile(path, directory, found);
  if (e == Error::IsADirectory) {
    out = FileInfo{0, true, false};
    return Error::None;
  }
  if (e != Error::None) return e;
  out = FileInfo{found.size, false, (found.attributes & attr::kReadOnly) != 0};
  return Error::None;
}

namespace {

// Clusters a file of `size` bytes holds; an empty file may still keep one.
std::uint32_t clustersFor(std::uint32_t size, std::uint32_t clusterBytes) {
  const std::uint32_t full = size / clusterBytes + (size % clusterBytes != 0 ? 1 : 0);
  return full != 0 ? full : 1;
}

}  // namespace

// A chain that is longer than its file, broken, that runs into the chain of the file kept
// (the one just written), or whose first cluster another entry of the directory still names is
// cross-linked: freeing it would hand out clusters another file still uses, and that file would
// be overwritten. Such clusters stay lost instead, for a PC's disk check to reclaim; the volume
// loses space, never data. `entry` must no longer name the chain itself.
Error FileSystem::release(std::uint32_t directory, const FoundEntry& entry, const FoundEntry* kept) {
  if (entry.firstCluster == 0) return Error::None;
  FatTable& fat = volume_.fat;
  const std::uint32_t clusterBytes = volume_.geometry.clusterBytes();
  std::uint32_t last = 0;
  if (fat.chainEnd(entry.firstCluster, clustersFor(entry.size, clusterBytes), last) != Error::None) {
    return Error::None;
  }
  if (kept != nullptr && kept->firstCluster != 0) {
    std::uint32_t keptLast = 0;
    if (fat.chainEnd(kept->firstCluster, clustersFor(kept->size, clusterBytes), keptLast) != Error::None ||
        keptLast == last) {
      return Error::None;
    }
  }
  bool named = false;
  if (Error e = Directory(volume_, directory).namesCluster(entry.firstCluster, named); e != Error::None) return e;
  if (named) return Error::None;
  return fat.freeChain(entry.firstCluster);
}

Error FileSystem::truncate(std::uint32_t directory, const FoundEntry& entry) {
  // The entry lets go of the chain before the chain is freed: an interruption in between
  // leaves lost clusters, never a cluster owned twice.
  if (Error e = volume_.data.load(entry.place.sector); e != Error::None) return e;
  std::uint8_t* p = volume_.data.data() + entry.place.offset;
  setEntryCluster(p, 0);
  setEntrySize(p, 0);
  setEntryWritten(p, now());
  p[11] |= attr::kArchive;
  volume_.data.markDirty();
  if (Error e = volume_.data.flush(); e != Error::None) return e;
  return release(directory, entry, nullptr);
}

Error FileSystem::open(File& file, std::string_view path, OpenMode mode) {
  if (file.isOpen()) return Error::BadMode;
  std::uint32_t directory = 0;
  FoundEntry found;
  const Error e = findFile(path, directory, found);
  if (e != Error::None && !(e == Error::NotFound && mode == OpenMode::Write)) return e;

  EntryPlace place = found.place;
  std::uint32_t first = found.firstCluster;
  std::uint32_t size = found.size;
  if (mode == OpenMode::Write) {
    if (e == Error::NotFound) {
      std::string_view leaf;
      if (Error s = splitPath(path, directory, leaf); s != Error::None) return s;
      LongName name;
      if (!parseLongName(leaf, name)) return Error::InvalidName;
      std::uint8_t model[32] = {};
      model[11] = attr::kArchive;
      setEntryCreated(model, now());
      if (Error a = Directory(volume_, directory).add(name, model, SlotRun{}, place); a != Error::None) return a;
    } else {
      if (found.attributes & attr::kReadOnly) return Error::ReadOnly;
      if (Error t = truncate(directory, found); t != Error::None) return t;
    }
    first = 0;
    size = 0;
    if (Error f = flush(); f != Error::None) return f;
  }

  file.fs_ = this;
  file.mode_ = mode;
  file.entry_ = place;
  file.firstCluster_ = first;
  file.cluster_ = 0;
  file.size_ = size;
  file.position_ = 0;
  return Error::None;
}

Error FileSystem::remove(std::string_view path) {
  std::uint32_t directory = 0;
  FoundEntry found;
  if (Error e = findFile(path, directory, found); e != Error::None) return e;
  if (found.attributes & attr::kReadOnly) return Error::ReadOnly;
  // The entry goes before its chain is freed: a cut in between leaves lost clusters.
  if (Error e = Directory(volume_, directory).markDeleted(SlotRun{found.firstSlot, found.slotCount}); e != Error::None) return e;
  if (Error e = volume_.data.flush(); e != Error::None) return e;
  if (Error e = release(directory, found, nullptr); e != Error::None) return e;
  return flush();
}

Error FileSystem::rename(std::string_view from, std::string_view to) {
  std::uint32_t fromDirectory = 0;
  FoundEntry source;
  if (Error e = findFile(from, fromDirectory, source); e != Error::None) return e;

  std::uint32_t toDirectory = 0;
  std::string_view leaf;
  if (Error e = splitPath(to, toDirectory, leaf); e != Error::None) return e;
  if (leaf.empty()) return Error::IsADirectory;
  LongName name;
  if (!parseLongName(leaf, name)) return Error::InvalidName;

  Directory target(volume_, toDirectory);
  FoundEntry existing;
  const Error found = target.find(name, existing);
  if (found != Error::None && found != Error::NotFound) return found;
  const bool replaces = found == Error::None;
  const bool sameEntry = replaces && toDirectory == fromDirectory && existing.firstSlot == source.firstSlot;
  if (replaces && !sameEntry) {
    if (existing.isDirectory()) return Error::IsADirectory;
    if (existing.attributes & attr::kReadOnly) return Error::ReadOnly;
  }

  std::uint8_t model[32];
  if (Error e = volume_.data.load(source.place.sector); e != Error::None) return e;
  std::memcpy(model, volume_.data.data() + source.place.offset, sizeof model);

  // Every cut between two of these writes leaves each cluster named at most once, with either
  // the old file under `to` or the new one:
  // - replacing: `from`'s entry goes first, in a write of its own even when the target's entry
  //   shares its sector (that sector then goes out twice); the target then takes the new
  //   chain, and its old chain is freed last. A cut after the first write leaves the old file
  //   whole and the new data as lost clusters. One write for both would leave a card that
  //   keeps part of a sector with both entries naming the new chain, when the tear falls
  //   between them.
  // - a new name in the same directory: `from`'s slots are deleted once room is found for the
  //   new entry, which may reuse them, and the new entry is written after. A cut in between
  //   leaves the data as lost clusters.
  // - a new name in another directory: the new entry first, so that a failure to find room
  //   keeps the file under `from`. A cut before `from`'s entry goes leaves two names for one
  //   chain, which remove and truncate leave alone while the other name is in the directory.
  // A file replaced under its own name keeps its entry: no slot is needed for a new name.
  const SlotRun fromSlots{source.firstSlot, source.slotCount};
  if (replaces && !sameEntry) {
    if (Error e = Directory(volume_, fromDirectory).markDeleted(fromSlots); e != Error::None) return e;
    if (Error e = volume_.data.flush(); e != Error::None) return e;
    if (Error e = target.takeOver(existing, model); e != Error::None) return e;
    if (Error e = volume_.data.flush(); e != Error::None) return e;
    if (Error e = release(toDirectory, existing, &source); e != Error::None) return e;
  } else if (toDirectory == fromDirectory) {
    EntryPlace place;
    if (Error e = target.add(name, model, fromSlots, place); e != Error::None) return e;
  } else {
    EntryPlace place;
    if (Error e = target.add(name, model, SlotRun{}, place); e != Error::None) return e;
    if (Error e = volume_.data.flush(); e != Error::None) return e;
    if (Error e = Directory(volume_, fromDirectory).markDeleted(fromSlots); e != Error::None) return e;
  }
  return flush();
}

}  // namespace fat
