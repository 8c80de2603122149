// The power going off at every sector write of a save, on cards made by mkfs.fat and mtools:
// whatever write was the last to land, the card keeps the save before or the new one whole,
// every other file as it was, and nothing fsck.fat -n minds more than lost clusters. Then the
// run after it: a save cut at each of its own writes, or a file copied on by a PC, and another
// save, with the same checks. And a directory sector torn by the cut between two entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fat/directory.h"
#include "fat/file_system.h"
#include "fat/volume.h"
#include "fat_checks.h"
#include "fat_tools.h"
#include "power_cut.h"
#include "sim/card_check.h"

namespace {

using fat::Error;
using fattest::Bytes;
using fattest::pattern;
using fatfuzz::PowerCut;
constexpr std::uint32_t kSector = fat::kSectorSize;

// A card as some runs left it: the layout's image and, over it, every sector written since.
struct CardState {
  std::shared_ptr<const Bytes> base;
  std::map<std::uint32_t, std::array<std::uint8_t, kSector>> written;
};

class StateCard : public fat::BlockDevice {
 public:
  explicit StateCard(CardState& state) : s_(state) {}
  std::uint32_t sectorCount() const override { return static_cast<std::uint32_t>(s_.base->size() / kSector); }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    if (std::uint64_t{first} + count > sectorCount()) return false;
    auto* dest = static_cast<std::uint8_t*>(out);
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto it = s_.written.find(first + i);
      const std::uint8_t* from = it != s_.written.end() ? it->second.data() : s_.base->data() + std::size_t{first + i} * kSector;
      std::memcpy(dest + std::size_t{i} * kSector, from, kSector);
    }
    return true;
  }
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    if (std::uint64_t{first} + count > sectorCount()) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::memcpy(s_.written[first + i].data(), static_cast<const std::uint8_t*>(in) + std::size_t{i} * kSector, kSector);
    }
    return true;
  }

 private:
  CardState& s_;
};

// A power cut that tears the sector it falls in, as a card can that programs a sector in
// pieces: the first `limit` sector writes land whole, then of the next one only the bytes
// before `tearAt` (or, with `tail`, those from it on), the rest of that sector keeping what it
// held, and nothing after.
class TornCut : public fat::BlockDevice {
 public:
  TornCut(fat::BlockDevice& card, std::uint64_t limit, std::uint32_t tearAt, bool tail)
      : card_(card), limit_(limit), tearAt_(tearAt), tail_(tail) {}
  std::uint32_t sectorCount() const override { return card_.sectorCount(); }
  bool readSectors(std::uint32_t first, std::uint32_t count, void* out) override {
    return card_.readSectors(first, count, out);
  }
  bool writeSectors(std::uint32_t first, std::uint32_t count, const void* in) override {
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t n = asked_.size();
      asked_.push_back(first + i);
      const auto* from = static_cast<const std::uint8_t*>(in) + std::size_t{i} * kSector;
      if (n < limit_) {
        if (!card_.writeSectors(first + i, 1, from)) return false;
      } else if (n == limit_) {
        std::array<std::uint8_t, kSector> mixed{};
        if (!card_.readSectors(first + i, 1, mixed.data())) return false;
        const std::uint32_t begin = tail_ ? tearAt_ : 0, end = tail_ ? kSector : tearAt_;
        std::memcpy(mixed.data() + begin, from + begin, end - begin);
        if (!card_.writeSectors(first + i, 1, mixed.data())) return false;
      }
    }
    return true;
  }
  // The sector of each sector write asked for, in order, landed or not.
  const std::vector<std::uint32_t>& asked() const { return asked_; }

 private:
  fat::BlockDevice& card_;
  std::uint64_t limit_;
  std::uint32_t tearAt_;
  bool tail_;
  std::vector<std::uint32_t> asked_;
};

// The program's save: save.tmp written and closed, then renamed over save.sav; save.tmp removed
// when a step failed. True when it would have shown "Done.".
bool programSave(fat::BlockDevice& card, const std::string& folder, const Bytes& data) {
  fat::FileSystem fs;
  if (fs.mount(card) != Error::None) return false;
  if (!folder.empty() && fs.changeDirectory(folder) != Error::None) return false;
  bool ok = false;
  {
    fat::File file;
    if (fs.open(file, "save.tmp", fat::OpenMode::Write) == Error::None) {
      std::size_t written = 0;
      ok = file.write(data.data(), data.size(), written) == Error::None;
      ok = file.close() == Error::None && ok;
    }
  }
  ok = ok && fs.rename("save.tmp", "save.sav") == Error::None;
  if (!ok) fs.remove("save.tmp");
  return fs.unmount() == Error::None && ok;
}

struct CutRun {
  CardState after;
  bool reportedDone = false;
};

CutRun saveWithCut(const CardState& before, const std::string& folder, const Bytes& data, std::uint64_t limit) {
  CutRun run{before, false};
  StateCard card(run.after);
  PowerCut cut(card, limit);
  run.reportedDone = programSave(cut, folder, data);
  return run;
}

std::uint64_t sectorWritesOfSave(const CardState& before, const std::string& folder, const Bytes& data) {
  CardState copy = before;
  StateCard card(copy);
  PowerCut counter(card, PowerCut::kNever);
  EXPECT_TRUE(programSave(counter, folder, data));
  return counter.sectorsAsked();
}

std::optional<Bytes> readFile(fat::BlockDevice& card, const std::string& path) {
  fat::FileSystem fs;
  fat::File file;
  if (fs.mount(card) != Error::None || fs.open(file, path, fat::OpenMode::Read) != Error::None) return std::nullopt;
  Bytes bytes(file.size());
  std::size_t got = 0;
  if (file.read(bytes.data(), bytes.size(), got) != Error::None || got != bytes.size()) return std::nullopt;
  return bytes;
}

// Whether `text` is `pattern`, where '#' in the pattern stands for one or more digits and '*'
// for any run of characters. (Not <regex>, which took longer to compile than all the rest.)
bool matches(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(text.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  if (pattern[0] == '#') {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    return digits > 0 && matches(text.substr(digits), pattern.substr(1));
  }
  return !text.empty() && text[0] == pattern[0] && matches(text.substr(1), pattern.substr(1));
}

// fsck.fat -n on a card state, through one image file that holds the state's base and gets
// only the written sectors put in and taken out again.
class Fsck {
 public:
  explicit Fsck(fattest::TempDir& dir) : path_(dir.file("checked.img")) {}

  // Lines of fsck.fat's report that say more than that clusters are lost; empty when none.
  // fsck.fat runs once for each card it is shown: many cuts leave the same card, and its
  // verdict on the same card is the same.
  std::string worseThanLostClusters(const CardState& state) {
    if (judgedBase_ != state.base) {
      judged_.clear();
      judgedBase_ = state.base;
    }
    std::string card = differencesFromBase(state);
    if (const auto seen = judged_.find(card); seen != judged_.end()) return seen->second;
    std::string verdict = runFsck(state);
    judged_.emplace(std::move(card), verdict);
    return verdict;
  }

  // mcopy of a PC's file onto the card: the card afterwards, over the same base.
  CardState pcCopy(const CardState& state, const std::string& hostFile, const std::string& target) {
    CardState after{state.base, {}};
    const fattest::ToolResult r = onImage(state, {"mcopy", "-o", "-i", path_, hostFile, target}, false, &after);
    EXPECT_EQ(r.status, 0) << r.output;
    return after;
  }

 private:
  // What sets the card apart from its base: each written sector that differs from it, after
  // its number.
  static std::string differencesFromBase(const CardState& state) {
    std::string key;
    for (const auto& [sector, bytes] : state.written) {
      if (std::memcmp(bytes.data(), state.base->data() + std::size_t{sector} * kSector, kSector) == 0) continue;
      key.append(reinterpret_cast<const char*>(&sector), sizeof sector);
      key.append(reinterpret_cast<const char*>(bytes.data()), kSector);
    }
    return key;
  }

  // fsck.fat -n on the card: its report when it says more than that clusters are lost.
  std::string runFsck(const CardState& state) {
    const fattest::ToolResult r = onImage(state, {"fsck.fat", "-n"});
    // '#' stands for a number, '*' for anything.
    static const char* const harmless[] = {
        "fsck.fat *",
        "Reclaimed # unused cluster (# bytes).", "Reclaimed # unused clusters (# bytes).",
        "Reclaimed # unused cluster (# bytes) in # chain.", "Reclaimed # unused clusters (# bytes) in # chains.",
        // Each FAT copy is written in turn, so a cut can fall between them; the first copy,
        // which fsck.fat and this file system read, is the one written first.
        "FATs differ but appear to be intact.", "  Using first FAT.",
        // The free-cluster count of FAT32 is a hint that the next mount may find out of date.
        "Free cluster summary wrong (# vs. really #)", "  Auto-correcting.",
        "Leaving filesystem unchanged.", "*: # files, #/# clusters", ""};
    std::istringstream lines(r.output);
    std::string line;
    std::string worse;
    while (std::getline(lines, line)) {
      if (std::none_of(std::begin(harmless), std::end(harmless), [&](const char* p) { return matches(line, p); })) {
        worse += line + "\n";
      }
    }
    if (r.status != 0 && r.status != 1) worse += "fsck.fat exit status " + std::to_string(r.status) + "\n";
    return worse.empty() ? worse : r.output;
  }

  // Runs a tool on the image holding `state`; `changed`, when given, gets the image as the tool
  // left it. The image holds the base again afterwards.
  fattest::ToolResult onImage(const CardState& state, std::vector<std::string> argv, bool imageLast = true,
                              CardState* changed = nullptr) {
    if (imageBase_ != state.base) {
      fattest::writeHostFile(path_, *state.base);
      imageBase_ = state.base;
    }
    const int fd = ::open(path_.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    for (const auto& [sector, bytes] : state.written) {
      EXPECT_EQ(::pwrite(fd, bytes.data(), kSector, off_t{sector} * kSector), ssize_t{kSector});
    }
    if (imageLast) argv.push_back(path_);
    const fattest::ToolResult r = fattest::runTool(argv);
    std::vector<std::uint32_t> touched;
    if (changed != nullptr) {
      // In pieces through one buffer: reading the whole image into a fresh one each time took
      // most of this test's time for FAT32's 33 MiB.
      chunk_.resize(std::size_t{256} * kSector);
      const std::size_t sectors = state.base->size() / kSector;
      for (std::size_t first = 0; first < sectors; first += 256) {
        const std::size_t count = std::min<std::size_t>(256, sectors - first);
        EXPECT_EQ(::pread(fd, chunk_.data(), count * kSector, off_t(first * kSector)), ssize_t(count * kSector));
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint8_t* now = chunk_.data() + i * kSector;
          const auto s = static_cast<std::uint32_t>(first + i);
          if (std::memcmp(now, state.base->data() + std::size_t{s} * kSector, kSector) == 0) continue;
          std::memcpy(changed->written[s].data(), now, kSector);
          touched.push_back(s);
        }
      }
    }
    for (const auto& [sector, bytes] : state.written) touched.push_back(sector);
    for (const std::uint32_t sector : touched) {
      const std::uint8_t* was = state.base->data() + std::size_t{sector} * kSector;
      EXPECT_EQ(::pwrite(fd, was, kSector, off_t{sector} * kSector), ssize_t{kSector});
    }
    ::close(fd);
    return r;
  }

  std::string path_;
  std::shared_ptr<const Bytes> imageBase_;
  Bytes chunk_;
  std::shared_ptr<const Bytes> judgedBase_;
  std::map<std::string, std::string> judged_;  // differencesFromBase -> worseThanLostClusters
};

// What the card holds besides the files mtools put there.
enum class Start {
  Plain,
  // save.tmp's entry names save.sav's chain too, as a rename torn between the two entries of
  // one directory sector once left them.
  SharedChain,
};

struct Layout {
  const char* name;
  int fatBits;
  int kibibytes;         // the smallest card of that type mkfs.fat makes with 512-byte clusters
  const char* folder;    // where the program runs: "" for the root
  bool oldSave;
  bool tmpInNextSector;  // save.tmp's entry in the directory sector after save.sav's
  Start start = Start::Plain;
  std::size_t oldSaveBytes = 3000;
  // The FAT sectors the old save's chain spans, at least: more than the table keeps cached
  // means that freeing it writes table sectors out before the rename's last flush.
  int oldChainFatSectors = 1;
};

std::string layoutName(const ::testing::TestParamInfo<Layout>& info) { return info.param.name; }
// A failing row is named in GoogleTest's report by its name, not by its bytes.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class PowerCutTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    const Layout& l = GetParam();
    fattest::Volume volume(dir_, {l.name, l.fatBits, 1, l.kibibytes});
    std::string at = "::";
    if (*l.folder != '\0') {
      volume.makeDirectory(std::string("::") + l.folder);
      at += std::string(l.folder) + "/";
    }
    // Enough files before save.sav that its entry is the last of the first directory sector,
    // so that save.tmp gets the next one; or just two.
    const int dots = *l.folder != '\0' ? 2 : 0;
    const int before = l.tmpInNextSector ? 16 - 1 - dots : 2;
    for (int i = 0; i < before + 2; ++i) {
      if (i == before && l.oldSave) volume.put(at + "SAVE.SAV", oldSave_);
      const std::string name = "FILE" + std::to_string(10 + i) + ".BIN";
      others_[name] = pattern(std::size_t{200} + 173 * i, 1000 + i);
      volume.put(at + name, others_[name]);
    }
    start_.base = std::make_shared<const Bytes>(fattest::readHostFile(volume.image()));
    folder_ = l.folder;
    if (l.start == Start::SharedChain) shareSaveChainWithTmp();
  }

  // Puts an empty save.tmp beside save.sav in the layout's folder, as a copy cut before its
  // first cluster leaves it.
  void addEmptySaveTmp(CardState& state) {
    StateCard card(state);
    fat::FileSystem fs;
    fat::File file;
    ASSERT_EQ(fs.mount(card), Error::None);
    if (!folder_.empty()) {
      ASSERT_EQ(fs.changeDirectory(folder_), Error::None);
    }
    ASSERT_EQ(fs.open(file, "save.tmp", fat::OpenMode::Write), Error::None);
    ASSERT_EQ(file.close(), Error::None);
    ASSERT_EQ(fs.unmount(), Error::None);
  }

  // Adds a save.tmp whose entry names save.sav's chain and size, and makes that the card the
  // runs start from.
  void shareSaveChainWithTmp() {
    CardState shared = start_;
    ASSERT_NO_FATAL_FAILURE(addEmptySaveTmp(shared));
    const fat::FoundEntry save = entry(shared, "save.sav");
    const fat::FoundEntry tmp = entry(shared, "save.tmp");
    StateCard card(shared);
    std::array<std::uint8_t, kSector> sector{};
    ASSERT_TRUE(card.readSectors(save.place.sector, 1, sector.data()));
    std::array<std::uint8_t, 32> named{};
    std::memcpy(named.data(), sector.data() + save.place.offset, named.size());
    ASSERT_TRUE(card.readSectors(tmp.place.sector, 1, sector.data()));
    std::uint8_t* to = sector.data() + tmp.place.offset;
    std::memcpy(to + 20, named.data() + 20, 2);  // first cluster, high half
    std::memcpy(to + 26, named.data() + 26, 6);  // first cluster, low half, and size
    ASSERT_TRUE(card.writeSectors(tmp.place.sector, 1, sector.data()));
    ASSERT_EQ(entry(shared, "save.tmp").firstCluster, save.firstCluster);
    ASSERT_EQ(entry(shared, "save.tmp").size, save.size);

    Bytes flat = *start_.base;
    for (const auto& [s, bytes] : shared.written) std::memcpy(flat.data() + std::size_t{s} * kSector, bytes.data(), kSector);
    start_.base = std::make_shared<const Bytes>(std::move(flat));
  }

  std::string path(const std::string& name) const { return folder_.empty() ? name : folder_ + "/" + name; }

  // An entry of the program's folder, on the card as it is.
  fat::FoundEntry entry(CardState& state, const char* name) {
    StateCard card(state);
    fat::Volume v;
    EXPECT_TRUE(fattest::openVolume(card, v));
    std::uint32_t directory = v.rootCluster();
    fat::LongName n;
    fat::FoundEntry found;
    if (!folder_.empty()) {
      EXPECT_TRUE(fat::parseLongName(folder_, n));
      EXPECT_EQ(fat::Directory(v, directory).find(n, found), Error::None);
      directory = found.firstCluster;
    }
    EXPECT_TRUE(fat::parseLongName(name, n));
    EXPECT_EQ(fat::Directory(v, directory).find(n, found), Error::None) << name;
    return found;
  }
  std::uint32_t entrySector(CardState& state, const char* name) { return entry(state, name).place.sector; }

  // How many sectors of the first FAT hold the entries of a file's chain.
  int fatSectorsOfChain(CardState& state, const char* name) {
    StateCard card(state);
    fat::Volume v;
    EXPECT_TRUE(fattest::openVolume(card, v));
    std::set<std::uint32_t> sectors;
    const int bits = GetParam().fatBits;
    for (std::uint32_t c = entry(state, name).firstCluster; v.geometry.isDataCluster(c);) {
      // A FAT12 entry may straddle two sectors: both hold part of it.
      sectors.insert(c * bits / 8 / kSector);
      sectors.insert((c * bits + bits - 1) / 8 / kSector);
      std::uint32_t next = 0;
      if (v.fat.next(c, next) != Error::None) break;
      c = next;
    }
    return static_cast<int>(sectors.size());
  }

  // Checks the card after a run: save.sav is one of `saves` whole (nullopt: absent), every
  // other file reads as it was, no cluster has two owners or an owner the FAT calls free, and
  // fsck.fat finds nothing worse than lost clusters. The save found, as its index in `saves`.
  int check(CardState& state, const std::vector<std::optional<Bytes>>& saves, bool withFsck) {
    StateCard card(state);
    const std::optional<Bytes> save = readFile(card, path("save.sav"));
    int found = -1;
    for (std::size_t i = 0; i < saves.size(); ++i) {
      if (saves[i] == save) found = static_cast<int>(i);
    }
    if (found < 0) {
      ++savesLost_;
      ADD_FAILURE() << "save.sav is " << (save ? std::to_string(save->size()) + " bytes of neither save" : "gone");
    }
    for (const auto& [name, bytes] : others_) {
      EXPECT_EQ(readFile(card, path(name)), bytes) << name << " changed";
    }
    // A card the runs left as it was given has the faults it was given with.
    if (GetParam().start != Start::Plain && unchanged(state)) return found;
    for (const std::string& problem : sim::checkVolume(card)) {
      if (problem.find("belong to no file or directory") != std::string::npos) continue;  // lost clusters
      if (problem.find("differs from the first") != std::string::npos) continue;          // see Fsck
      ADD_FAILURE() << problem;
    }
    if (withFsck) {
      EXPECT_EQ(fsck_.worseThanLostClusters(state), "");
    }
    return found;
  }

  static bool unchanged(const CardState& state) {
    return std::all_of(state.written.begin(), state.written.end(), [&](const auto& w) {
      return std::memcmp(w.second.data(), state.base->data() + std::size_t{w.first} * kSector, kSector) == 0;
    });
  }

  fattest::TempDir dir_;
  Fsck fsck_{dir_};
  std::string folder_;
  CardState start_;
  std::map<std::string, Bytes> others_;
  const Bytes oldSave_ = pattern(GetParam().oldSaveBytes, 1);
  int savesLost_ = 0;
};

TEST_P(PowerCutTest, EveryCutKeepsTheLastGoodSaveAndEveryOtherFile) {
  const Layout& l = GetParam();
  const Bytes first = pattern(6000, 2);   // a dozen sectors and a part
  const Bytes second = pattern(2500, 3);  // shorter: its chain ends where the first's goes on
  const Bytes third = pattern(4100, 4);
  const std::optional<Bytes> old = l.oldSave ? std::optional<Bytes>(oldSave_) : std::nullopt;

  if (l.oldSave) {
    CardState withTmp = start_;
    ASSERT_NO_FATAL_FAILURE(addEmptySaveTmp(withTmp));
    EXPECT_EQ(entrySector(withTmp, "save.tmp") != entrySector(withTmp, "save.sav"), l.tmpInNextSector)
        << "the layout does not put save.tmp where it says";
    EXPECT_GE(fatSectorsOfChain(start_, "save.sav"), l.oldChainFatSectors) << "the old save's chain is shorter than it says";
  }

  const std::uint64_t writes = sectorWritesOfSave(start_, folder_, first);
  std::uint64_t cutsTried = 0;
  for (std::uint64_t n = 0; n <= writes; ++n) {
    SCOPED_TRACE("first save cut after " + std::to_string(n) + " of " + std::to_string(writes) + " sector writes");
    CutRun cut = saveWithCut(start_, folder_, first, n);
    ++cutsTried;
    const int kept = check(cut.after, {old, first}, true);
    if (n == writes) {
      EXPECT_EQ(kept, 1) << "an uncut save must land";
    }
    if (kept < 0) continue;
    const std::optional<Bytes> survivor = kept == 0 ? old : std::optional<Bytes>(first);

    // The next run is cut too, at each of its own writes, and the one after that saves.
    const std::uint64_t secondWrites = sectorWritesOfSave(cut.after, folder_, second);
    for (std::uint64_t m = 0; m <= secondWrites; ++m) {
      SCOPED_TRACE("second save cut after " + std::to_string(m) + " sector writes");
      CutRun again = saveWithCut(cut.after, folder_, second, m);
      ++cutsTried;
      if (check(again.after, {survivor, second}, false) < 0) continue;
      CutRun last = saveWithCut(again.after, folder_, third, PowerCut::kNever);
      EXPECT_TRUE(last.reportedDone);
      check(last.after, {third}, m == secondWrites);
    }

    // A PC copies a file onto the card as the cut left it, and then the program saves again.
    const std::string host = dir_.unique("pc");
    const Bytes pcFile = pattern(1800, 5);
    fattest::writeHostFile(host, pcFile);
    CardState copied = fsck_.pcCopy(cut.after, host, "::" + path("PC.BIN"));
    CutRun after = saveWithCut(copied, folder_, third, PowerCut::kNever);
    EXPECT_TRUE(after.reportedDone);
    others_["PC.BIN"] = pcFile;
    check(after.after, {third}, true);
    others_.erase("PC.BIN");
  }
  EXPECT_EQ(savesLost_, 0);
  std::printf("%s: %llu cut points tried, %d saves lost\n", l.name, static_cast<unsigned long long>(cutsTried), savesLost_);
}

// A sector torn between two of its entries, whenever a sector holding save.sav's entry goes
// out: each entry is as before or as after, never half, but which of them landed is the
// tear's choice. Each chain keeps one name at most, so that the next save can free none of
// save.sav's clusters.
class TornSectorTest : public PowerCutTest {};

TEST_P(TornSectorTest, EachEntryOfATornSectorNamesItsOwnChain) {
  const Bytes save = pattern(6000, 2);
  const std::uint32_t saveSector = entrySector(start_, "save.sav");
  std::vector<std::uint64_t> tearable;  // the sector writes that go to save.sav's sector
  {
    CardState copy = start_;
    StateCard card(copy);
    TornCut counter(card, PowerCut::kNever, 0, false);
    ASSERT_TRUE(programSave(counter, folder_, save));
    for (std::size_t n = 0; n < counter.asked().size(); ++n) {
      if (counter.asked()[n] == saveSector) tearable.push_back(n);
    }
  }
  ASSERT_FALSE(tearable.empty());
  for (const std::uint64_t n : tearable) {
    for (std::uint32_t at = 32; at < kSector; at += 32) {
      for (const bool tail : {false, true}) {
        SCOPED_TRACE("sector write " + std::to_string(n) + " torn at byte " + std::to_string(at) +
                     (tail ? ", its tail landed" : ", its head landed"));
        CardState after = start_;
        StateCard card(after);
        TornCut torn(card, n, at, tail);
        programSave(torn, folder_, save);
        check(after, {oldSave_, save}, false);
      }
    }
  }
  EXPECT_EQ(savesLost_, 0);
}

// FAT12: 200 KiB; FAT16 and FAT32: the smallest volumes of those types with 512-byte clusters.
const Layout kLayouts[] = {
    {"Fat12RootSameSector", 12, 200, "", true, false},
    {"Fat12RootNextSector", 12, 200, "", true, true},
    {"Fat12RootNoOldSave", 12, 200, "", false, false},
    {"Fat12RootNoOldSaveNextSector", 12, 200, "", false, true},
    {"Fat12FolderSameSector", 12, 200, "GAMES", true, false},
    {"Fat12FolderNextSector", 12, 200, "GAMES", true, true},
    {"Fat12FolderNoOldSave", 12, 200, "GAMES", false, false},
    {"Fat16RootSameSector", 16, 2200, "", true, false},
    {"Fat16RootNextSector", 16, 2200, "", true, true},
    {"Fat16RootNoOldSave", 16, 2200, "", false, true},
    {"Fat16FolderSameSector", 16, 2200, "GAMES", true, false},
    {"Fat16FolderNextSector", 16, 2200, "GAMES", true, true},
    {"Fat16FolderNoOldSave", 16, 2200, "GAMES", false, false},
    {"Fat32RootSameSector", 32, 33300, "", true, false},
    {"Fat32RootNextSector", 32, 33300, "", true, true},
    {"Fat32RootNoOldSave", 32, 33300, "", false, false},
    {"Fat32FolderSameSector", 32, 33300, "GAMES", true, false},
    {"Fat32FolderNextSector", 32, 33300, "GAMES", true, true},
    {"Fat32FolderNoOldSave", 32, 33300, "GAMES", false, true},
    // save.sav and save.tmp on one chain: the next save must not free it for its own data.
    {"Fat12RootSharedChain", 12, 200, "", true, false, Start::SharedChain},
    {"Fat32FolderSharedChain", 32, 33300, "GAMES", true, false, Start::SharedChain},
    // An old save whose chain spans three FAT sectors or more, one more than the table caches:
    // freeing it sends table sectors to the card while it runs, so the entry that lets go of
    // the chain must be on the card first.
    {"Fat16RootBigOldSave", 16, 2200, "", true, false, Start::Plain, 300 * 1024, 3},
    {"Fat32FolderBigOldSave", 32, 33300, "GAMES", true, false, Start::Plain, 200 * 1024, 3},
};
INSTANTIATE_TEST_SUITE_P(Layouts, PowerCutTest, ::testing::ValuesIn(kLayouts), layoutName);

std::vector<Layout> layoutsWithOldSave() {
  std::vector<Layout> chosen;
  std::copy_if(std::begin(kLayouts), std::end(kLayouts), std::back_inserter(chosen), [](const Layout& l) {
    return l.oldSave && l.start == Start::Plain;
  });
  return chosen;
}
INSTANTIATE_TEST_SUITE_P(Layouts, TornSectorTest, ::testing::ValuesIn(layoutsWithOldSave()), layoutName);

}  // namespace
