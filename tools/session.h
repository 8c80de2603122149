// One run of the program on a fresh simulated console, as the runner's options describe it:
// the cartridge, the storage, the keys, the limit; and what is left afterwards to look at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fat/block_device.h"
#include "fat/tree.h"
#include "sim/console.h"
#include "sim/memory_card.h"
#include "sim/game_pak.h"

namespace runner {

// Bad options or unreadable input: the runner says what and exits with kBadInput.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writing what the run left (files copied back, the trace, the screens) failed: the runner
// names the file and exits with kOutputFailed.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run the console ended because the program did what a DS cannot survive (a stack overflow,
// memory exhausted by operator new, an access where nothing answers) is kFault. slotsave never
// halts: its run ends once the key script is over and it waits for a key, kWaitingForKeys.
enum ExitStatus {
  kHalted = 0,
  kProgramReturned = 1,
  kBadInput = 2,
  kTimeLimit = 3,
  kOutputFailed = 4,
  kFault = 5,
  kWaitingForKeys = 6,
};

// The longest run console time can count, with room to spare.
inline constexpr double kMaxSeconds = 1e9;

// The DS program a run starts: slotcopy, or slotsave, which backs up and restores saves.
enum class Program { Copy, Save };

struct Options {
  Program program = Program::Copy;
  std::optional<std::filesystem::path> rom;
  std::optional<std::string> backup;  // KIND[:FILE]
  std::optional<std::string> flaky;   // save|rom:OFFSET[:PASS], a byte that reads wrong once
  sim::Console::Arm7Serving arm7 = sim::Console::Arm7Serving::InTime;  // how it serves slot transfers
  bool noCart = false;
  std::optional<std::filesystem::path> card;     // "fat" on this disk image, as it stands
  std::optional<std::filesystem::path> storage;  // "fat" on a fresh card filled from this directory
  std::optional<std::uint64_t> cardSize;         // bytes of that fresh card
  std::optional<std::filesystem::path> dsiSd;    // "sd", a directory or an image; DSi mode
  std::optional<std::filesystem::path> backupOut;
  std::string path = "fat:/slotcopy.nds";
  std::string keys;
  double maxSeconds = 60;
  std::optional<std::filesystem::path> screens;
  std::optional<std::filesystem::path> trace;
  // The real-time clock at power-on, "YYYY-MM-DD[ HH:MM[:SS]]"; without it, the host's local time.
  std::optional<std::string> date;
};

// Seconds since 1970 of a --date, as the console's clock counts them; throws UsageError for a
// text that is no such date or one outside 2000-2099, the years the DS's clock holds.
std::int64_t parseDate(const std::string& text);

struct StoredFile {
  std::filesystem::path path;  // as the program sees it: device name and path on the card
  std::uintmax_t bytes;
  std::uint32_t written;                          // its FAT date << 16 | time
  std::optional<std::filesystem::path> copiedTo;  // on the host, for a card filled from a directory
};

class Session {
 public:
  // Sets up the console; throws UsageError naming the problem.
  explicit Session(const Options& options);
  ~Session();

  // Runs the program until it halts or the limit comes; `progress` (if any) is called now and
  // then while it runs.
  sim::RunResult run(const std::function<void(sim::Console&)>& progress = {});

  // Writes what the options ask for after a run: screens, the backup chip's contents, the
  // trace; checks each card and copies a directory's new and changed files back into it.
  // Throws OutputError naming a file that could not be written.
  void writeOutputs();
  // Files the run created or changed on the storage.
  std::vector<StoredFile> storedFiles() const;
  // What is wrong with the cards the run left damaged, one message each: fsck.fat's complaints
  // about an image, the runner's own check of a card made for a directory.
  const std::vector<std::string>& damagedCards() const { return damaged_; }
  // The screens as text (a '>' before the frame marks a highlighted line), the files stored, the
  // console time and how the run ended.
  void report(const sim::RunResult& result, std::ostream& out) const;
  // Whether the program has a card to find: without one it can only say it found none.
  bool hasStorage() const { return !cards_.empty(); }
  // The image behind a device ("fat", "sd"), for tests. A card made for a directory lives in
  // memory: it is written out into a temporary image as it stands now, removed with the session.
  std::filesystem::path imageOf(const std::string& device) const;

  sim::Console& console() { return console_; }

 private:
  struct Card {
    std::string device;                             // "fat" or "sd"
    // The image, or for a card in memory where it was last written out (see imageOf).
    mutable std::filesystem::path image;
    std::optional<std::filesystem::path> directory;  // filled from and copied back into
    std::unique_ptr<sim::MemoryCard> memory;         // a fresh card for a directory
    mutable bool temporary = false;                  // an image of our own, removed at the end
    std::vector<fat::TreeEntry> before;
  };
  // The card's sectors: its memory, or its image opened to read; null when that cannot open.
  static std::shared_ptr<fat::BlockDevice> sectorsOf(const Card& card);
  // Writes a card in memory out into its image (a new temporary one the first time).
  static bool saveImage(const Card& card);
  Card& addCard(const std::string& device, const std::filesystem::path& source, const char* option);
  void fillFromDirectory(Card& card);
  void removeTemporaryCards();
  void checkCard(const Card& card);
  void copyBack(Card& card);
  std::vector<fat::TreeEntry> changedFiles(const Card& card) const;

  // What the key script says about a run the time limit ended.
  std::string keysAtLimit(std::uint64_t frame) const;

  Options options_;
  sim::Console console_;
  std::uint64_t keysEndFrame_ = 0;  // the frame after the script's last step; 0 without keys
  const sim::GamePak* cartridge_ = nullptr;  // owned by the console's slot
  std::vector<Card> cards_;
  std::vector<std::string> damaged_;
  bool finished_ = false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile_{nullptr, &std::fclose};
};

ExitStatus exitStatusOf(const sim::RunResult& result);

// The progress line of a run: console time, and how much of the 32 MiB ROM window (or of the
// save window) has been read; a whole ROM dump ends at 100%.
std::string progressLine(sim::Console& console);

// A screen's text in a frame, a highlighted line marked with '>' outside it: as the report prints
// each screen and as --screens writes top.txt and bottom.txt.
std::string framedScreen(const sim::Display& display, sim::Screen screen);

}  // namespace runner
