/*
 * Walks and edits a volume's directory tree without a FileSystem: each public call attaches a
 * Volume of its own to the device. Lister reads entries through the volume's single sector cache,
 * gathers long-name slots until the short entry they belong to, and records each entry into the
 * caller's vector. It visits subdirectories only after the current directory's loop ends, and
 * tracks their first clusters to catch a tree that loops. makeDirectory walks the path one
 * component at a time, then fills a fresh cluster for the new directory, adds its entry in the
 * parent, and flushes data before the FAT.
 */
#include "tree.h"

#include <cstring>
#include <set>

#include "bytes.h"
#include "directory.h"
#include "names.h"
#include "volume.h"

namespace fat {

namespace {

// Bounds every directory scan, so a cluster chain that loops back on itself still ends.
constexpr std::uint32_t kMaxSlots = 65536;  // the most entries a directory may hold
// A tree deeper than this is reported as Corrupt, which bounds the recursion of Lister::list.
constexpr int kMaxDepth = 64;

Error attachVolume(BlockDevice& device, Volume& v) {
  v.device = &device;
  v.data.attach(&device);
  if (Error e = findVolume(device, v.data.data(), v.geometry); e != Error::None) return e;
  // Attached again because findVolume used the cache's buffer as scratch space; this makes the
  // cache forget any sector number it held, so those bytes are not taken for a cached sector.
  v.data.attach(&device);
  return v.fat.attach(device, v.geometry);
}

// Encodes one UTF-16 unit as one to three UTF-8 bytes; e.g. 0xE9 gives 0xC0|3 = C3, then 0x80|0x29
// = A9.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The short name as "BASE.EXT"; Windows NT's flags in byte 12 show either part in lower case.
std::string shortName(const std::uint8_t* e) {
  auto shown = [e](int i, std::uint8_t lowerFlag) {
    // A first byte of 0x05 stands for 0xE5 in a name, because 0xE5 in that byte marks a deleted
    // entry.
    char c = static_cast<char>(i == 0 && e[i] == 0x05 ? 0xE5 : e[i]);
    if ((e[12] & lowerFlag) != 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return c;
  };
  std::string name;
  // Trailing spaces are padding, so each part stops at its first space, and the dot is added only
  // when the extension is non-empty.
  for (int i = 0; i < 8 && e[i] != ' '; ++i) name += shown(i, 0x08);
  if (e[8] != ' ') {
    name += '.';
    for (int i = 8; i < 11 && e[i] != ' '; ++i) name += shown(i, 0x10);
  }
  return name;
}

class Lister {
 public:
  Lister(Volume& v, std::vector<TreeEntry>& out) : v_(v), out_(out) {}

  // Cluster 0 means the fixed FAT12/16 root, read as rootSectors consecutive sectors; any other
  // cluster is followed through the FAT. `prefix` is this directory's path with a trailing '/'.
  Error list(std::uint32_t cluster, const std::string& prefix, int depth) {
    if (depth > kMaxDepth) return Error::Corrupt;
    const Geometry& g = v_.geometry;
    std::vector<std::pair<std::string, std::uint32_t>> subdirectories;
    // Room for 20 slots of 13 units (indexes up to 259), more than the 255 units a name may have,
    // so any ordinal accepted below fits.
    std::uint16_t longName[kMaxNameUnits + 13] = {};
    int longSlots = 0;
    std::uint8_t longChecksum = 0;
    std::uint32_t sectorInCluster = 0;
    for (std::uint32_t slot = 0; slot < kMaxSlots; ++slot) {
      // The entry's place within its sector; at each sector boundary the next sector is found
      // below.
      const std::uint32_t inSector = slot % (kSectorSize / 32);
      if (inSector == 0 && slot != 0) {
        if (cluster == 0) {
          // The fixed root ends after rootSectors sectors, even when no end marker was met.
          if (slot / (kSectorSize / 32) >= g.rootSectors) break;
        } else if (++sectorInCluster == g.sectorsPerCluster) {
          sectorInCluster = 0;
          std::uint32_t next = 0;
          if (Error e = v_.fat.next(cluster, next); e != Error::None) return e;
          if (v_.fat.isEnd(next)) break;
          // A chain leading outside the data area is damage, not an end of the directory.
          if (!g.isDataCluster(next)) return Error::Corrupt;
          cluster = next;
        }
      }
      const std::uint32_t sector = cluster == 0 ? g.rootStart + slot / (kSectorSize / 32)
                                                : g.clusterSector(cluster) + sectorInCluster;
      if (Error e = v_.data.load(sector); e != Error::None) return e;
      const std::uint8_t* p = v_.data.data() + inSector * 32;
      // A first byte of 0 marks the end of the directory; nothing after it is read.
      if (p[0] == 0x00) break;
      if (p[0] == 0xE5) {
        // A deleted entry breaks any long name being gathered, so its slots are not joined to a
        // later short entry.
        longSlots = 0;
        continue;
      }
      if ((p[11] & 0x3F) == attr::kLongName) {
        const unsigned ordinal = p[0] & 0x1F;
        // Ordinals outside 1..20 would not fit in longName and are skipped.
        if (ordinal == 0 || ordinal > 20) continue;
        // The 0x40 flag marks the slot that holds the end of the name, which comes first on disk.
        // It starts a new name, clears what an earlier one left, and records the checksum the
        // short entry must match.
        if (p[0] & 0x40) {
          longSlots = static_cast<int>(ordinal);
          longChecksum = p[13];
          std::memset(longName, 0, sizeof longName);
        }
        // Byte offsets of a slot's 13 UTF-16 units: five in bytes 1-10, six in bytes 14-25 and two
        // in bytes 28-31.
        static const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (int i = 0; i < 13; ++i) longName[(ordinal - 1) * 13 + i] = load16(p + offsets[i]);
        continue;
      }
      // The gathered long name is used only when its checksum matches this short entry; otherwise
      // the short name is shown.
      const bool hasLongName = longSlots > 0 && shortNameChecksum(p) == longChecksum;
      longSlots = 0;
      // Volume labels are not files; any pending long name was already dropped above.
      if (p[11] & attr::kVolumeLabel) continue;
      std::string name;
      if (hasLongName) {
        // The name ends at a 0 unit or at the 0xFFFF padding that fills the rest of its last slot.
        for (std::size_t i = 0; i < kMaxNameUnits && longName[i] != 0 && longName[i] != 0xFFFF; ++i) appendUtf8(name, longName[i]);
      } else {
        name = shortName(p);
      }
      if (name == "." || name == "..") continue;
      const bool directory = (p[11] & attr::kDirectory) != 0;
      // Directories report size 0. `written` puts the date from bytes 24-25 above the time from
      // bytes 22-23.
      out_.push_back({prefix + name, directory ? 0 : load32(p + 28), directory, entryCluster(p, g.type),
                      std::uint32_t{load16(p + 24)} << 16 | load16(p + 22)});
      if (directory) subdirectories.emplace_back(prefix + name + "/", entryCluster(p, g.type));
    }
    // Subdirectories are walked only after this directory's loop ends, so all of its entries come
    // before their contents in the output.
    for (const auto& [path, first] : subdirectories) {
      // A directory met twice (two entries for one, or one inside itself) is a damaged tree.
      if (!g.isDataCluster(first) || !visited_.insert(first).second) return Error::Corrupt;
      if (Error e = list(first, path, depth + 1); e != Error::None) return e;
    }
    return Error::None;
  }

 private:
  Volume& v_;
  std::vector<TreeEntry>& out_;
  std::set<std::uint32_t> visited_;
};

}  // namespace

// `out` is cleared only once the volume has attached, so a failed attach leaves the caller's
// vector as it was.
Error listTree(BlockDevice& device, std::vector<TreeEntry>& out) {
  Volume v;
  if (Error e = attachVolume(device, v); e != Error::None) return e;
  out.clear();
  return Lister(v, out).list(v.rootCluster(), "", 0);
}

Error makeDirectory(BlockDevice& device, std::string_view path) {
  Volume v;
  if (Error e = attachVolume(device, v); e != Error::None) return e;
  std::uint32_t parent = v.rootCluster();
  std::string_view rest = path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // An empty path, or one made only of slashes, names no directory.
  if (rest.empty()) return Error::InvalidName;
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    LongName name;
    if (!parseLongName(component, name)) return Error::InvalidName;
    FoundEntry found;
    // Looks up this component in the current parent; below, the result decides whether the walk
    // goes on or whether this is the last component.
    const Error e = Directory(v, parent).find(name, found);
    if (slash == std::string_view::npos) {
      // An existing directory counts as success, so repeating the call is harmless; an existing
      // file of that name blocks it.
      if (e == Error::None) return found.isDirectory() ? Error::None : Error::NotADirectory;
      if (e != Error::NotFound) return e;
      // A zeroed cluster with "." and "..", then the entry that names it.
      std::uint32_t cluster = 0;
      if (Error a = v.fat.allocate(0, cluster); a != Error::None) return a;
      const Geometry& g = v.geometry;
      for (std::uint32_t s = 0; s < g.sectorsPerCluster; ++s) {
        // Each sector is blanked without being read, so leftover data from an earlier file never
        // shows up as entries. loadBlank flushes the dirty sector before it, so every blank sector
        // reaches the card.
        if (Error z = v.data.loadBlank(g.clusterSector(cluster) + s); z != Error::None) return z;
        if (s == 0) {
          std::uint8_t* dot = v.data.data();
          std::memset(dot, ' ', 11);
          dot[0] = '.';
          dot[11] = attr::kDirectory;
          setEntryCluster(dot, cluster);
          std::uint8_t* dotdot = dot + 32;
          std::memset(dotdot, ' ', 11);
          dotdot[0] = dotdot[1] = '.';
          dotdot[11] = attr::kDirectory;
          // A ".." that points at the root holds 0, as FAT expects, even on FAT32 where the root
          // has a cluster of its own.
          setEntryCluster(dotdot, parent == v.rootCluster() ? 0 : parent);
          // The same stamp as kEarliestDosTime, 1980-01-01 00:00:00, is used for ".", ".." and the
          // new entry.
          const DosTime stamp = {(1 << 5) | 1, 0};
          setEntryCreated(dot, stamp);
          setEntryCreated(dotdot, stamp);
        }
        v.data.markDirty();
      }
      std::uint8_t model[32] = {};
      model[11] = attr::kDirectory;
      setEntryCreated(model, {(1 << 5) | 1, 0});
      setEntryCluster(model, cluster);
      EntryPlace place;
      // The parent's entry is added only after the cluster it names is filled; then data sectors
      // are flushed, and the FAT after them.
      if (Error a = Directory(v, parent).add(name, model, SlotRun{}, place); a != Error::None) return a;
      if (Error f = v.data.flush(); f != Error::None) return f;
      return v.fat.flush();
    }
    if (e != Error::None) return e;
    if (!found.isDirectory()) return Error::NotADirectory;
    // An entry whose first cluster lies outside the data area cannot be descended into.
    if (!v.geometry.isDataCluster(found.firstCluster)) return Error::Corrupt;
    parent = found.firstCluster;
    // Moves past this component and its slash; e.g. "a/b/c" becomes "b/c".
    rest = rest.substr(slash + 1);
  }
}

}  // namespace fat
