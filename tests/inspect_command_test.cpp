// slotcopy-inspect as an owner runs it: a table of commands over small files made here, each run
// once for the plain report and once with --json. The command is the Linux build beside the tests,
// or what SLOTCOPY_INSPECT_COMMAND names (CTest runs the table a second time with the Windows
// build under Wine): then every row's exit status, output and files must also be the Linux
// build's, a Windows path's backslashes and line ends aside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "beside_test.h"
#include "scratch_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::size_t KiB = 1024;

// A ROM image with a valid header and a save-library string.
std::vector<std::uint8_t> gbaRom(const std::string& library, const std::string& gameCode) {
  std::vector<std::uint8_t> rom = noise(256 * KiB, 7);
  const std::string title = "SLOTCOPYTEST";
  std::copy(title.begin(), title.end(), rom.begin() + 0xA0);
  std::copy(gameCode.begin(), gameCode.end(), rom.begin() + 0xAC);
  rom[0xB0] = '0';
  rom[0xB1] = '1';
  rom[0xB2] = 0x96;
  std::fill(rom.begin() + 0xB3, rom.begin() + 0xBD, 0);
  std::uint8_t sum = 0;
  for (std::size_t i = 0xA0; i < 0xBD; ++i) sum = static_cast<std::uint8_t>(sum + rom[i]);
  rom[0xBD] = static_cast<std::uint8_t>(-sum - 0x19);
  std::copy(library.begin(), library.end(), rom.begin() + 0x1F00);
  rom.back() = 0x5A;  // no fill at the end: the whole image is ROM
  return rom;
}

// The files every row starts from.
void makeFiles() {
  writeBytes("sram.gba", gbaRom("SRAM_V113", "SRME"));
  writeBytes("flash64.gba", gbaRom("FLASH512_V131", "FSHE"));
  writeBytes("flash128.gba", gbaRom("FLASH1M_V103", "ATGE"));
  writeBytes("eeprom.gba", gbaRom("EEPROM_V124", "EEPE"));
  writeBytes("nosave.gba", gbaRom("", "NONE"));
  writeBytes("save128.sav", noise(128 * KiB, 1));
  writeBytes("half.sav", noise(64 * KiB, 2));  // a 64 KiB copy of a 128 KiB flash
  std::vector<std::uint8_t> trailer = noise(128 * KiB, 3);
  for (int i = 0; i < 16; ++i) trailer.push_back(static_cast<std::uint8_t>(0xC0 + i));  // an emulator's clock
  writeBytes("trailer.sav", trailer);
  const std::vector<std::uint8_t> half = noise(32 * KiB, 6);
  std::vector<std::uint8_t> mirrored = half;
  mirrored.insert(mirrored.end(), half.begin(), half.end());
  writeBytes("mirrored.sav", mirrored);  // an SRAM's 64 KiB copy: its .sav is the first half
  writeBytes("small.bin", noise(200 * KiB, 4));
  writeBytes("window.bin", noise(256 * KiB, 5));
}

// What --out's folder holds before the run.
enum class Before { Nothing, SameFiles, OtherSave };

void prepareOut(Before before) {
  if (before == Before::Nothing) return;
  fs::create_directory("out");
  if (before == Before::SameFiles) {
    fs::copy_file("flash128.gba", "out/ATGE.gba");
    fs::copy_file("save128.sav", "out/ATGE.sav");
  } else {
    writeBytes("out/ATGE.sav", {1, 2, 3});
  }
}

// A file --out's folder holds afterwards: the first `bytes` of a file made here (past its end
// 0xFF, as an erased chip reads), or the bytes the row put there before ("" as the source).
struct OutFile {
  const char* name;
  const char* source;
  std::size_t bytes;
};

struct Row {
  const char* name;
  const char* arguments;
  Before before;
  int status;
  const char* next;                  // the Next: line's text; nullptr when the input is refused unjudged
  std::vector<std::string> codes;    // the problems
  std::vector<OutFile> out;          // all that "out" holds afterwards
  std::vector<const char*> says;     // in the plain output (stdout, then stderr)
};

const char* const kReady = "ready for an emulator: files written.";
const char* const kGiveOut = "give --out and a folder name to write the files an emulator takes.";

const Row kRows[] = {
    // The ROM alone names the menu entry that copies the save, by its text on the DS.
    {"rom_only_sram", "--rom sram.gba", Before::Nothing, 0,
     "copy the save with \"32Kbyte SRAM/FRAM\", then give that file here with --save.", {}, {}, {}},
    {"rom_only_flash64k", "--rom flash64.gba", Before::Nothing, 0,
     "copy the save with \"64Kbyte Flash\", then give that file here with --save.", {}, {}, {}},
    {"rom_only_flash128k", "--rom flash128.gba", Before::Nothing, 0,
     "copy the save with \"128Kbyte Flash\", then give that file here with --save.", {}, {}, {}},
    {"rom_only_eeprom", "--rom eeprom.gba", Before::Nothing, 1,
     "this game's save cannot be copied: keep it on the cartridge.", {"eeprom"}, {}, {}},
    {"rom_only_no_save_kind", "--rom nosave.gba", Before::Nothing, 0,
     "nothing more to copy: the game names no kind of save, so it may have none.", {}, {}, {}},
    {"both_without_out", "--rom flash128.gba --save save128.sav", Before::Nothing, 0, kGiveOut, {}, {}, {}},
    {"both_into_out", "--rom flash128.gba --save save128.sav --out out", Before::Nothing, 0, kReady, {},
     {{"ATGE.gba", "flash128.gba", 256 * KiB}, {"ATGE.sav", "save128.sav", 128 * KiB}}, {"Wrote out"}},
    // The same files already there: left alone, and no word of refusal.
    {"same_files_already_in_out", "--rom flash128.gba --save save128.sav --out out", Before::SameFiles, 0, kReady,
     {}, {{"ATGE.gba", "flash128.gba", 256 * KiB}, {"ATGE.sav", "save128.sav", 128 * KiB}},
     {"Left as it was"}},
    // Another file there: the report all the same, then the refusal; nothing written, not even
    // the .gba that was free.
    {"other_file_in_out", "--rom flash128.gba --save save128.sav --out out", Before::OtherSave, 2,
     "give --replace to replace the files in the --out folder, or name another folder.", {},
     {{"ATGE.sav", "", 3}}, {"No problems found.", "exists and holds other bytes; give --replace"}},
    {"other_file_in_out_replaced", "--rom flash128.gba --save save128.sav --out out --replace", Before::OtherSave, 0,
     kReady, {}, {{"ATGE.gba", "flash128.gba", 256 * KiB}, {"ATGE.sav", "save128.sav", 128 * KiB}}, {}},
    // A save the inspector judges wrong is written only when asked for by its own flag;
    // --replace is not that flag.
    {"wrong_save_withheld", "--rom flash128.gba --save half.sav --out out --replace", Before::Nothing, 1,
     "copy the save again with \"128Kbyte Flash\".", {"save-too-small"}, {{"ATGE.gba", "flash128.gba", 256 * KiB}},
     {"No .sav written", "--write-suspect-save"}},
    {"wrong_save_written_when_asked", "--rom flash128.gba --save half.sav --out out --write-suspect-save",
     Before::Nothing, 1, "copy the save again with \"128Kbyte Flash\".", {"save-too-small"},
     {{"ATGE.gba", "flash128.gba", 256 * KiB}, {"ATGE.sav", "half.sav", 128 * KiB}}, {}},
    // A 128 KiB flash save with 16 bytes an emulator added: recognised, judged, and cut only on request.
    {"trailer_save_alone", "--save trailer.sav", Before::Nothing, 0, kGiveOut, {}, {},
     {"a 131,072-byte save plus 16 bytes"}},
    {"trailer_save_not_cut", "--rom flash128.gba --save trailer.sav --out out", Before::Nothing, 0,
     "give --cut-trailer to write the save without the 16 bytes after it.", {},
     {{"ATGE.gba", "flash128.gba", 256 * KiB}}, {"--cut-trailer"}},
    {"trailer_save_cut", "--rom flash128.gba --save trailer.sav --out out --cut-trailer", Before::Nothing, 0, kReady,
     {}, {{"ATGE.gba", "flash128.gba", 256 * KiB}, {"ATGE.sav", "trailer.sav", 128 * KiB}}, {}},
    {"trailer_save_given_as_rom", "--rom trailer.sav", Before::Nothing, 2, nullptr, {}, {},
     {"this looks like a save; give it as --save"}},
    // Written into its own folder under its own name, the copy would become its first half.
    {"input_never_replaced", "--save mirrored.sav --out . --replace", Before::Nothing, 2,
     "name another --out folder: a dump given is never replaced.", {}, {}, {"is an input"}},
    // A wrong pick that still holds the whole save: the report says the .sav is the game's save.
    {"wrong_kind_sram_read_as_flash", "--rom sram.gba --save save128.sav --out out", Before::Nothing, 1, kReady,
     {"wrong-kind"}, {{"SRME.gba", "sram.gba", 256 * KiB}, {"SRME.sav", "save128.sav", 32 * KiB}},
     {"the .sav made from them is the game's save"}},
    // "A ROM dump" only from 256 KiB up.
    {"save_of_200_KiB", "--save small.bin", Before::Nothing, 2, nullptr, {}, {}, {"a size no save has"}},
    {"save_of_256_KiB", "--save window.bin", Before::Nothing, 2, nullptr, {}, {}, {"this is a ROM dump"}},
};

// The command under test, and the Linux build it must agree with.
std::string linuxCommand() { return "'" + besideTest(SLOTCOPY_INSPECT).string() + "'"; }
std::string commandUnderTest() {
  const char* command = std::getenv("SLOTCOPY_INSPECT_COMMAND");
  return command && *command ? command : linuxCommand();
}

std::string readText(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Windows writes CRLF and names its paths with backslashes; the plain report has no other use for
// either. JSON's backslashes are its escapes: its strings are normalised once parsed.
std::string normalised(const std::string& text, bool slashes = true) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(slashes && text[i] == '\\' ? '/' : text[i]);
  }
  return out;
}
json normalised(const json& value) {
  if (value.is_string()) return normalised(value.get<std::string>());
  json out = value;
  if (value.is_structured()) {
    for (auto it = out.begin(); it != out.end(); ++it) *it = normalised(*it);
  }
  return out;
}

struct Outcome {
  int status;
  std::string out, err;
  std::map<std::string, std::vector<std::uint8_t>> files;  // what "out" holds
};

// One run in a fresh folder of its own.
Outcome runRow(const Row& row, const std::string& command, bool asJson) {
  ScratchDir dir;
  makeFiles();
  prepareOut(row.before);
  const ToolRun r = runCommandLine(command + " " + row.arguments + (asJson ? " --json" : ""));
  Outcome run{r.status, normalised(r.out, !asJson), normalised(readText("err.txt")), {}};
  if (fs::exists("out")) {
    for (const auto& entry : fs::directory_iterator("out")) {
      run.files[entry.path().filename().string()] = readBytes(entry.path());
    }
  }
  return run;
}

// What "out" must hold, made from the same files.
std::map<std::string, std::vector<std::uint8_t>> expectedOut(const Row& row) {
  ScratchDir dir;
  makeFiles();
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const OutFile& f : row.out) {
    std::vector<std::uint8_t> bytes = *f.source ? readBytes(f.source) : std::vector<std::uint8_t>{1, 2, 3};
    bytes.resize(f.bytes, 0xFF);
    files[f.name] = bytes;
  }
  return files;
}

// Test names carry the row's name; this keeps its bytes out of CTest's.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class InspectCommandTable : public ::testing::TestWithParam<Row> {};

TEST_P(InspectCommandTable, PlainReport) {
  const Row& row = GetParam();
  const Outcome run = runRow(row, commandUnderTest(), false);
  EXPECT_EQ(run.status, row.status) << run.out << run.err;
  if (row.next) {
    // The report comes first, whatever happens to the files, and its last line says what next.
    ASSERT_FALSE(run.out.empty()) << run.err;
    EXPECT_EQ(run.out.rfind("ROM  ", 0) == 0 || run.out.rfind("Save ", 0) == 0, true) << run.out;
    const std::size_t lastLine = run.out.rfind('\n', run.out.size() - 2);
    EXPECT_EQ(run.out.substr(lastLine == std::string::npos ? 0 : lastLine + 1), "Next: " + std::string(row.next) + "\n");
    for (const std::string& code : row.codes) EXPECT_NE(run.out.find("  " + code + ": "), std::string::npos) << code;
    if (row.codes.empty()) {
      EXPECT_NE(run.out.find("No problems found."), std::string::npos) << run.out;
    }
  } else {
    EXPECT_EQ(run.out, "") << "input that cannot be judged has no report";
  }
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), row.status == 2 ? 1 : 0) << run.err;
  for (const char* text : row.says) EXPECT_NE((run.out + run.err).find(text), std::string::npos) << text;
  EXPECT_EQ(run.files, expectedOut(row));
  if (commandUnderTest() != linuxCommand()) {
    const Outcome linux = runRow(row, linuxCommand(), false);
    EXPECT_EQ(run.status, linux.status);
    EXPECT_EQ(run.out, linux.out);
    EXPECT_EQ(run.err, linux.err);
    EXPECT_TRUE(run.files == linux.files);
  }
}

TEST_P(InspectCommandTable, Json) {
  const Row& row = GetParam();
  const Outcome run = runRow(row, commandUnderTest(), true);
  EXPECT_EQ(run.status, row.status) << run.out << run.err;
  ASSERT_TRUE(json::accept(run.out)) << run.out;
  const json report = json::parse(run.out);
  if (row.next) {
    EXPECT_EQ(report.at("next"), row.next);
    std::vector<std::string> codes;
    for (const json& p : report.at("problems")) codes.push_back(p.at("code"));
    EXPECT_EQ(codes, row.codes);
    EXPECT_EQ(report.contains("error"), row.status == 2);
    if (report.contains("written")) {
      std::set<std::string> listed;
      for (const char* key : {"written", "unchanged"}) {
        for (const json& path : report.at(key)) listed.insert(fs::path(normalised(path.get<std::string>())).filename().string());
      }
      std::set<std::string> present;
      for (const auto& [name, bytes] : run.files) present.insert(name);
      if (row.status != 2) {
        EXPECT_EQ(listed, present) << "every file in the folder is written or left as it was";
      }
    }
  } else {
    EXPECT_EQ(report.size(), 1u) << report;
  }
  if (row.status == 2) {
    EXPECT_EQ("slotcopy-inspect: " + normalised(report.at("error").get<std::string>()) + "\n", run.err);
  }
  EXPECT_EQ(run.files, expectedOut(row));
  if (commandUnderTest() != linuxCommand()) {
    const Outcome linux = runRow(row, linuxCommand(), true);
    EXPECT_EQ(run.status, linux.status);
    EXPECT_EQ(normalised(report), normalised(json::parse(linux.out)));
    EXPECT_EQ(run.err, linux.err);
    EXPECT_TRUE(run.files == linux.files);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, InspectCommandTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(InspectCommandVersion, NamesTheToolAndTheProjectVersion) {
  ScratchDir dir;
  const ToolRun r = runCommandLine(commandUnderTest() + " --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(normalised(r.out), "slotcopy-inspect " SLOTCOPY_VERSION "\n");
}

}  // namespace
