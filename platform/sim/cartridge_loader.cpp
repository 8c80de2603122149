/*
 * Turns command-line text and files into a GamePak: parseBackupSpec picks a row of kKinds,
 * loadCartridge maps the ROM through loadRom and builds the backup chip through loadChip, and
 * saveBackup writes a chip's contents back raw. Every file's size is checked before a byte is
 * read, and each refusal throws CartridgeError naming the file and what was expected. kKinds is
 * the single table behind parsing, message text, backupKindList's order and flashKind's lookup.
 */
#include "cartridge_loader.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "eeprom_chip.h"
#include "flash_chip.h"
#include "sram_chip.h"

namespace sim {

namespace {

// One kind per row: name is what parseBackupSpec matches and flashKind returns, and flash stays
// value-initialised on rows that are not flash.
struct KindInfo {
  std::string_view name;
  BackupKind kind;
  std::string_view what;  // for messages
  FlashChip::Id flash{};  // BackupKind::Flash: the chip, one of gba/flash.h's kChips
};

// A flash chip's row names it by the ID it has in gba/flash.h, where its size and time-outs are.
constexpr KindInfo kKinds[] = {
    {"sram", BackupKind::Sram, "32 KiB SRAM"},
    {"sram64k", BackupKind::Sram64K, "64 KiB SRAM"},
    {"fram", BackupKind::Fram, "32 KiB FRAM"},
    {"flash64k", BackupKind::Flash, "64 KiB flash", gba::flash::kPanasonic64K},
    {"flash128k", BackupKind::Flash, "128 KiB flash", gba::flash::kSanyo128K},
    {"flash64k-atmel", BackupKind::Flash, "64 KiB Atmel flash", gba::flash::kAtmel64K},
    {"flash64k-sst", BackupKind::Flash, "64 KiB SST flash", gba::flash::kSst64K},
    {"flash64k-macronix", BackupKind::Flash, "64 KiB Macronix flash", gba::flash::kMacronix64K},
    {"flash128k-macronix", BackupKind::Flash, "128 KiB Macronix flash", gba::flash::kMacronix128K},
    {"eeprom", BackupKind::Eeprom, "EEPROM"},
    {"eeprom512", BackupKind::Eeprom512, "512-byte EEPROM"},
    {"eeprom8k", BackupKind::Eeprom8K, "8 KiB EEPROM"},
    {"none", BackupKind::None, "no backup chip"},
};

// Several rows share BackupKind::Flash, so a flash spec must also match the chip id; every other
// kind has one row. A spec from parseBackupSpec always copies a row's id, so only a spec built by
// hand can reach the throw.
const KindInfo& infoOf(const BackupSpec& spec) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == spec.kind && (spec.kind != BackupKind::Flash || info.flash == spec.flash)) return info;
  }
  throw std::logic_error("no such backup kind");
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A file's size, checked before anything is read, so that a huge file is refused first.
std::size_t checkedSize(const std::filesystem::path& path, std::uintmax_t maxBytes, const std::string& expected) {
  // The error_code overload turns a missing or unreadable file into a CartridgeError instead of a
  // filesystem_error.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw CartridgeError("cannot read " + quoted(path) + ": " + error.message());
  // A 40 MiB ROM is refused here, before anything is mapped or allocated.
  if (size > maxBytes) {
    throw CartridgeError(quoted(path) + " is " + std::to_string(size) + " bytes; expected " + expected);
  }
  return static_cast<std::size_t>(size);
}

// Reads a whole file after checking its size.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                   const std::string& expected) {
  std::vector<std::uint8_t> bytes(checkedSize(path, maxBytes, expected));
  std::ifstream in(path, std::ios::binary);
  // A file that shrank after its size was taken fails this read.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw CartridgeError("cannot read " + quoted(path) + ": " + std::strerror(errno));
  }
  return bytes;
}

// Runs after readFile's upper bound and demands an exact match: a 1000-byte eeprom file passes the
// 8192-byte cap but is refused here.
void requireSize(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                 std::initializer_list<std::size_t> sizes, const std::string& expected) {
  for (std::size_t size : sizes) {
    if (bytes.size() == size) return;
  }
  throw CartridgeError(quoted(path) + " is " + std::to_string(bytes.size()) + " bytes; expected " + expected);
}

RomImage loadRom(const std::filesystem::path& path) {
  // Built first so that the too-large refusal in checkedSize and the zero-or-odd refusal below
  // give the same message.
  const std::string expected = "an even number of bytes from 2 to " + std::to_string(RomImage::kMaxBytes) + " (32 MiB)";
  const std::size_t size = checkedSize(path, RomImage::kMaxBytes, expected);
  // The ROM bus reads 16-bit halves at even offsets, so an odd length or an empty file cannot be a
  // ROM.
  if (size == 0 || size % 2 != 0) {
    throw CartridgeError(quoted(path) + " is " + std::to_string(size) + " bytes; expected " + expected);
  }
  try {
    // A failure to map the file arrives as system_error and is rethrown with the file named.
    return RomImage::fromFile(path, size);  // up to 32 MiB: mapped, not copied
  } catch (const std::system_error& e) {
    throw CartridgeError("cannot read " + quoted(path) + ": " + e.code().message());
  }
}

// Without contents the chip starts erased at its kind's size; with contents the file's length must
// be one the kind allows.
std::unique_ptr<BackupChip> loadChip(const BackupSpec& spec) {
  const KindInfo& info = infoOf(spec);
  const std::string what(info.what);
  const std::size_t flashBytes = FlashChip::banksOf(info.flash) * FlashChip::kBankBytes;
  if (!spec.contents) {
    switch (spec.kind) {
      case BackupKind::Sram:
      case BackupKind::Fram: return std::make_unique<SramChip>();
      case BackupKind::Sram64K: return std::make_unique<SramChip>(SramChip::kLargeBytes);
      case BackupKind::Flash:
        // An erased flash reads 0xFF in every byte.
        return std::make_unique<FlashChip>(info.flash, std::vector<std::uint8_t>(flashBytes, 0xFF));
      case BackupKind::Eeprom:
      // Plain eeprom without a file defaults to the 8 KiB chip.
      case BackupKind::Eeprom8K: return std::make_unique<EepromChip>(EepromChip::kLargeBytes);
      case BackupKind::Eeprom512: return std::make_unique<EepromChip>(EepromChip::kSmallBytes);
      // A null chip goes on to GamePak as a cartridge with no backup.
      case BackupKind::None: return nullptr;
    }
  }
  const std::filesystem::path& path = *spec.contents;
  switch (spec.kind) {
    case BackupKind::Sram:
    case BackupKind::Fram: {
      // The program's own dump of an SRAM is 64 KiB, the chip's 32 KiB seen twice in the window:
      // taken back as the chip when its halves are equal, so that a dump can be fed back.
      const std::string expected = std::to_string(SramChip::kBytes) + " bytes for " + what + ", or the program's " +
                                   std::to_string(2 * SramChip::kBytes) + "-byte dump of one (two equal halves)";
      auto bytes = readFile(path, 2 * SramChip::kBytes, expected);
      requireSize(path, bytes, {SramChip::kBytes, 2 * SramChip::kBytes}, expected);
      // For a 65536-byte file the first 32768 bytes are compared with the second 32768; only if
      // equal is the file cut to 32768 and taken as the chip.
      if (bytes.size() == 2 * SramChip::kBytes) {
        if (!std::equal(bytes.begin(), bytes.begin() + SramChip::kBytes, bytes.begin() + SramChip::kBytes)) {
          throw CartridgeError(quoted(path) + " is " + std::to_string(bytes.size()) +
                               " bytes whose halves differ, so it is no dump of a " + std::to_string(SramChip::kBytes) +
                               "-byte SRAM");
        }
        bytes.resize(SramChip::kBytes);
      }
      return std::make_unique<SramChip>(bytes);
    }
    case BackupKind::Sram64K: {
      const std::string expected = std::to_string(SramChip::kLargeBytes) + " bytes for " + what;
      auto bytes = readFile(path, SramChip::kLargeBytes, expected);
      requireSize(path, bytes, {SramChip::kLargeBytes}, expected);
      return std::make_unique<SramChip>(bytes);
    }
    case BackupKind::Flash: {
      const std::string expected = std::to_string(flashBytes) + " bytes for " + what;
      auto bytes = readFile(path, flashBytes, expected);
      requireSize(path, bytes, {flashBytes}, expected);
      return std::make_unique<FlashChip>(info.flash, std::move(bytes));
    }
    case BackupKind::Eeprom: {
      // Plain eeprom lets the file's length choose the chip: 512 bytes gives the small one, 8192
      // the large.
      const std::string expected = std::to_string(EepromChip::kSmallBytes) + " or " +
                                   std::to_string(EepromChip::kLargeBytes) + " bytes for " + what;
      auto bytes = readFile(path, EepromChip::kLargeBytes, expected);
      requireSize(path, bytes, {EepromChip::kSmallBytes, EepromChip::kLargeBytes}, expected);
      return std::make_unique<EepromChip>(std::move(bytes));
    }
    case BackupKind::Eeprom512:
    case BackupKind::Eeprom8K: {
      // eeprom512 and eeprom8k take only their own size, unlike plain eeprom.
      const std::size_t chipBytes = spec.kind == BackupKind::Eeprom512 ? EepromChip::kSmallBytes : EepromChip::kLargeBytes;
      const std::string expected = std::to_string(chipBytes) + " bytes for " + what;
      auto bytes = readFile(path, chipBytes, expected);
      requireSize(path, bytes, {chipBytes}, expected);
      return std::make_unique<EepromChip>(std::move(bytes));
    }
    // A None spec with a file falls out of the switch to the throw below.
    case BackupKind::None:
      break;
  }
  throw CartridgeError("a cartridge with no backup chip takes no save file (" + quoted(path) + ")");
}

}  // namespace

// Splits at the first colon only: "flash128k:saves/a:b.sav" gives the kind flash128k and the file
// "saves/a:b.sav". With no colon, npos makes the whole text the name.
BackupSpec parseBackupSpec(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  for (const KindInfo& info : kKinds) {
    if (info.name != name) continue;
    BackupSpec spec{info.kind, std::nullopt, info.flash};
    if (colon != std::string_view::npos) {
      const std::string_view file = text.substr(colon + 1);
      // "sram:" with nothing after it is refused rather than read as no file.
      if (file.empty()) throw CartridgeError("no file name after '" + std::string(name) + ":'");
      spec.contents = std::filesystem::path(file);
    }
    return spec;
  }
  throw CartridgeError("unknown backup kind '" + std::string(name) + "'; expected " + backupKindList());
}

// Returns the name of the first flash row with this chip id.
std::optional<std::string_view> flashKind(gba::flash::Id chip) {
  for (const KindInfo& info : kKinds) {
    if (info.kind == BackupKind::Flash && info.flash == chip) return info.name;
  }
  return std::nullopt;
}

std::string backupKindList() {
  std::string list;
  for (const KindInfo& info : kKinds) {
    // The separator is chosen before each name after the first: the last row's name is preceded by
    // " or ", all others by ", ".
    if (!list.empty()) list += &info == std::end(kKinds) - 1 ? " or " : ", ";
    list += info.name;
  }
  return list;
}

FlakyByte parseFlakyByte(std::string_view text) {
  const auto refuse = [&] {
    return CartridgeError("flaky byte '" + std::string(text) +
                          "': expected save:OFFSET[:PASS] or rom:OFFSET[:PASS], OFFSET decimal or 0x hex, PASS from 1");
  };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) throw refuse();
  FlakyByte flaky;
  const std::string_view where = text.substr(0, colon);
  if (where == "save") flaky.in = FlakyByte::In::Save;
  else if (where == "rom") flaky.in = FlakyByte::In::Rom;
  else throw refuse();
  const auto number = [&](std::string_view digits, std::uint32_t& out) {
    // The hex prefix needs a digit after it: "0x" alone is parsed as decimal and refused at the
    // 'x'.
    const bool hex = digits.size() > 2 && (digits.substr(0, 2) == "0x" || digits.substr(0, 2) == "0X");
    if (hex) digits.remove_prefix(2);
    // Signs, trailing characters and values beyond 32 bits (result_out_of_range) are all refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out, hex ? 16 : 10);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) throw refuse();
  };
  // "rom:0x100:3" gives offset 256 and pass 3; without a second colon, pass keeps FlakyByte's
  // default.
  const std::string_view rest = text.substr(colon + 1);
  const std::size_t second = rest.find(':');
  number(rest.substr(0, second), flaky.offset);
  if (second != std::string_view::npos) {
    std::uint32_t pass = 0;
    number(rest.substr(second + 1), pass);
    // Passes count from 1, so 0 is refused.
    if (pass == 0) throw refuse();
    flaky.pass = pass;
  }
  // Only ROM offsets are bounded here, by the 32 MiB window; a save offset is taken as given.
  if (flaky.in == FlakyByte::In::Rom && flaky.offset >= RomImage::kMaxBytes) throw refuse();
  return flaky;
}

std::unique_ptr<GamePak> loadCartridge(const std::optional<std::filesystem::path>& rom, const BackupSpec& backup,
                                       const Clock* clock) {
  // No ROM file gives a default RomImage.
  RomImage image = rom ? loadRom(*rom) : RomImage();
  std::unique_ptr<BackupChip> chip = loadChip(backup);
  // Only flash and EEPROM chips take the clock; a null clock is passed on to them as is.
  if (auto* flash = dynamic_cast<FlashChip*>(chip.get())) flash->setClock(clock);
  if (auto* eeprom = dynamic_cast<EepromChip*>(chip.get())) eeprom->setClock(clock);
  return std::make_unique<GamePak>(std::move(image), std::move(chip));
}

void saveBackup(const GamePak& pak, const std::filesystem::path& path) {
  // Checked before the file is opened, so a cartridge without a chip leaves no empty file behind.
  if (!pak.backup()) throw CartridgeError("the cartridge has no backup chip to write to " + quoted(path));
  const auto contents = pak.backup()->contents();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  // Closing before the check lets a failure to flush buffered bytes show in the stream's state
  // too.
  out.close();
  if (!out) throw CartridgeError("cannot write " + quoted(path) + ": " + std::strerror(errno));
}

}  // namespace sim
