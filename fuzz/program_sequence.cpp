#include "program_sequence.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fat/file_system.h"
#include "memory_card.h"
#include "power_cut.h"
#include "sim/card_check.h"

namespace fatfuzz {

namespace {

using fat::Error;
using fat::kSectorSize;

std::uint32_t load16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Save sizes the fifth option byte picks from: empty, less than a sector, the three GBA
// backup sizes, and one that ends mid-sector.
constexpr std::uint32_t kSaveSizes[] = {0, 100, 32768, 65536, 131072, 5000};

std::vector<std::uint8_t> saveBytes(std::uint32_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed | 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

std::string sectorText(std::uint64_t s) { return std::to_string(s); }

// Where the card allows the file system to write, worked out from the input itself rather
// than from the file system's reading of it: the volume must lie inside the partition the
// MBR gives it and on the card, and writes must stay in the volume, past its reserved sectors
// (boot sector and its backup) except for the FAT32 free-space summary.
std::string checkBounds(const std::uint8_t* data, std::size_t sectors, std::uint32_t reported,
                        const fat::Geometry& g, const std::vector<MemoryCard::Write>& writes) {
  const std::uint64_t start = g.volumeStart;
  const std::uint64_t end = start + g.volumeSectors;
  if (reported != 0 && end > reported) return "the volume runs past the end of the card";
  if (start >= sectors) return "the volume's boot sector is not in the input";
  const std::uint8_t* boot = data + start * kSectorSize;
  const std::uint32_t claimed = load16(boot + 19) != 0 ? load16(boot + 19) : load32(boot + 32);
  if (g.volumeSectors > claimed) return "the volume is larger than its boot sector says";
  if (start != 0) {
    bool inPartition = false;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t* entry = data + 446 + 16 * i;
      if (entry[4] != 0 && load32(entry + 8) == start && g.volumeSectors <= load32(entry + 12)) {
        inPartition = true;
      }
    }
    if (!inPartition) return "the volume does not fit in its partition";
  }
  const std::uint64_t firstWritable = start + load16(boot + 14);
  const bool fat32 = g.type == fat::FatType::Fat32;
  const std::uint64_t fsInfo = fat32 && load16(boot + 48) != 0 ? start + load16(boot + 48) : 0;
  for (const MemoryCard::Write& w : writes) {
    for (std::uint64_t s = w.first; s < std::uint64_t{w.first} + w.count; ++s) {
      if (s >= end) return "wrote sector " + sectorText(s) + " past the volume's end " + sectorText(end);
      if (s < firstWritable && s != fsInfo) return "wrote reserved sector " + sectorText(s);
    }
  }
  return {};
}

// The program's steps. False when one failed; save.tmp is then removed, as the program does.
bool writeSave(fat::FileSystem& fs, const std::vector<std::uint8_t>& save) {
  bool ok = false;
  {
    fat::File file;
    if (fs.open(file, "save.tmp", fat::OpenMode::Write) != Error::None) return false;
    ok = true;
    constexpr std::size_t kPiece = 4096;
    for (std::size_t at = 0; ok && at < save.size(); at += kPiece) {
      const std::size_t length = std::min(kPiece, save.size() - at);
      std::size_t written = 0;
      ok = file.write(save.data() + at, length, written) == Error::None && written == length;
    }
    const bool closed = file.close() == Error::None;
    ok = ok && closed;
  }
  ok = ok && fs.rename("save.tmp", "save.sav") == Error::None;
  if (!ok) fs.remove("save.tmp");
  return ok;
}

using Bytes = std::vector<std::uint8_t>;

// save.sav as the program's next run would find it; nothing when it cannot be read.
std::optional<Bytes> readSave(fat::BlockDevice& card) {
  fat::FileSystem fs;
  fat::File file;
  if (fs.mount(card) != Error::None || fs.open(file, "save.sav", fat::OpenMode::Read) != Error::None) {
    return std::nullopt;
  }
  Bytes bytes(file.size());
  std::size_t got = 0;
  if (file.read(bytes.data(), bytes.size(), got) != Error::None || got != bytes.size()) return std::nullopt;
  return bytes;
}

// Whether the whole-card check can afford this card: its FAT read at once, a flag per cluster.
bool checkable(fat::BlockDevice& card) {
  std::uint8_t scratch[kSectorSize];
  fat::Geometry g;
  return fat::findVolume(card, scratch, g) == Error::None && g.fatSectors <= 4096 && g.clusterCount <= (1u << 20);
}

// What the check finds beyond lost clusters and FAT copies a cut left apart (the first copy,
// the one read, is written first).
std::string worseThanLostClusters(fat::BlockDevice& card) {
  for (const std::string& problem : sim::checkVolume(card)) {
    if (problem.find("belong to no file or directory") != std::string::npos) continue;
    if (problem.find("differs from the first") != std::string::npos) continue;
    return problem;
  }
  return {};
}

}  // namespace

Outcome runProgramSequence(const std::uint8_t* data, std::size_t size) {
  Outcome outcome;
  const std::size_t sectors = size / kSectorSize;
  const std::uint8_t* options = data + sectors * kSectorSize;
  const std::size_t optionBytes = size % kSectorSize;
  const std::uint32_t reported = optionBytes >= 4 ? load32(options) : 0;
  const std::uint32_t saveSize = kSaveSizes[optionBytes >= 5 ? options[4] % std::size(kSaveSizes) : 2];
  if (sectors == 0 || (reported != 0 && reported < sectors)) return outcome;  // no such card

  const std::uint32_t cutAfter = optionBytes >= 7 ? load16(options + 5) : 0xFFFF;

  MemoryCard card(data, sectors, reported);
  const std::vector<std::uint8_t> save = saveBytes(saveSize, static_cast<std::uint32_t>(size));
  // A card sound before the run must stay so whatever the run meets, and keep its save.
  const bool soundBefore = checkable(card) && worseThanLostClusters(card).empty();
  const std::optional<Bytes> before = soundBefore ? readSave(card) : std::nullopt;
  bool saved = false;
  {
    PowerCut power(card, cutAfter == 0xFFFF ? PowerCut::kNever : cutAfter);
    fat::FileSystem fs;
    if (fs.mount(power) != Error::None) {
      if (!card.writes.empty()) outcome.fault = "a mount that failed wrote to the card";
      return outcome;
    }
    outcome.mounted = true;
    saved = writeSave(fs, save);
    fs.unmount();
    outcome.cut = power.cut();
    outcome.fault = checkBounds(data, sectors, reported, fs.geometry(), card.writes);
    if (!outcome.fault.empty()) return outcome;
  }
  if (soundBefore) {
    const std::optional<Bytes> after = readSave(card);
    if (after != before && after != save) {
      outcome.fault = "save.sav is neither the save before the run nor the new one";
    } else if (const std::string worse = worseThanLostClusters(card); !worse.empty()) {
      outcome.fault = "the run left the card damaged: " + worse;
    }
    if (!outcome.fault.empty()) return outcome;
  }
  if (!saved || outcome.cut) return outcome;

  // What the program reported as saved must be there, whole, under its name.
  fat::FileSystem fs;
  if (fs.mount(card) != Error::None) {
    outcome.fault = "the volume no longer mounts after the save";
    return outcome;
  }
  // (save.tmp may still be found: a damaged directory can hold that name twice.)
  fat::File file;
  std::vector<std::uint8_t> back(save.size() + 1);
  std::size_t got = 0;
  if (fs.open(file, "save.sav", fat::OpenMode::Read) != Error::None) {
    outcome.fault = "save.sav cannot be opened after the save";
  } else if (file.read(back.data(), back.size(), got) != Error::None || got != save.size() ||
             !std::equal(save.begin(), save.end(), back.begin())) {
    outcome.fault = "save.sav does not read back as written";
  }
  file.close();
  const std::size_t writesBefore = card.writes.size();
  fs.unmount();
  if (outcome.fault.empty() && card.writes.size() != writesBefore) outcome.fault = "reading wrote to the card";
  outcome.saved = outcome.fault.empty();
  return outcome;
}

}  // namespace fatfuzz
