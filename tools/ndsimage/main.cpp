// ndsimage: puts an ARM9 and an ARM7 program (raw binaries) into a DS card image with a valid
// header and, given an icon, the banner a flash cartridge's menu shows, and reports the image's size.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "command_line.h"
#include "nds_image.h"

namespace {

// Reads the whole file as bytes. After a failed open, errno supplies the reason in the message.
std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The image is written beside the target under a .partial name and renamed only after a complete
  // write, so the output path never holds half an image.
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The check comes after close(), so a failure while flushing on close is caught as well.
    if (!out) throw std::runtime_error("cannot write " + partial + ": " + std::strerror(errno));
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename " + partial + " to " + path + ": " + std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char** argv) {
  cli::CommandLine app{"Builds a DS card image from an ARM9 and an ARM7 program"};
  std::string arm9Path, arm7Path, output;
  std::uint32_t arm9Load = 0, arm7Load = 0;
  std::uint32_t arm9Entry = 0, arm7Entry = 0;
  // Title and codes start from these defaults, which --help shows; the two programs are filled in
  // after parsing.
  ndsimage::ImageSpec spec{.title = "HOMEBREW", .gameCode = "####", .makerCode = "00", .arm9 = {}, .arm7 = {}};
  app.option("--arm9", arm9Path, "ARM9 program, raw binary", {.required = true, .existingFile = true});
  app.option("--arm9-address", arm9Load, "where the ARM9 program is loaded", {.required = true});
  app.option("--arm9-entry", arm9Entry, "ARM9 entry address (default: load address)");
  app.option("--arm7", arm7Path, "ARM7 program, raw binary", {.required = true, .existingFile = true});
  app.option("--arm7-address", arm7Load, "where the ARM7 program is loaded", {.required = true});
  app.option("--arm7-entry", arm7Entry, "ARM7 entry address (default: load address)");
  app.option("--title", spec.title, "title, up to 12 characters", {.showDefault = true});
  app.option("--game-code", spec.gameCode, "game code, 4 characters", {.showDefault = true});
  app.option("--maker-code", spec.makerCode, "maker code, 2 characters", {.showDefault = true});
  app.option("-o,--output", output, "the image to write", {.required = true});
  std::string iconPath, bannerName, bannerWords;
  app.option("--icon", iconPath,
             "the banner's 32x32 icon as a text pixel map (colour lines \"C RRGGBB\", then 32 rows of 32 "
             "characters); without it, no banner",
             {.valueName = "FILE", .existingFile = true});
  app.option("--banner-name", bannerName, "the banner's first line: the program's name (and version)",
             {.valueName = "TEXT"});
  app.option("--banner-words", bannerWords, "the banner's second line: a few words of what it does",
             {.valueName = "TEXT"});
  app.version("ndsimage");
  switch (app.parse(argc, argv)) {
    case cli::CommandLine::Parsed::Ok: break;
    case cli::CommandLine::Parsed::HelpShown: return 0;
    case cli::CommandLine::Parsed::Refused:
      // A refused command line exits with 2, a failure while reading or building with 1, and
      // success with 0.
      std::cerr << "ndsimage: " << app.error() << " (see --help)\n";
      return 2;
  }
  // The entry options default to 0, which is also a valid address, so whether they were given is
  // read from the names the parser saw rather than from their values.
  bool arm9EntryGiven = false, arm7EntryGiven = false;
  for (const std::string& name : app.given()) {
    arm9EntryGiven = arm9EntryGiven || name == "--arm9-entry";
    arm7EntryGiven = arm7EntryGiven || name == "--arm7-entry";
  }

  try {
    // Without --arm9-entry, and likewise --arm7-entry below, the program starts at its load
    // address.
    spec.arm9 = {readFile(arm9Path), arm9Load, arm9EntryGiven ? arm9Entry : arm9Load};
    spec.arm7 = {readFile(arm7Path), arm7Load, arm7EntryGiven ? arm7Entry : arm7Load};
    // An icon requires a banner name, and banner text requires an icon. Either one alone is
    // refused before anything is written.
    if (!iconPath.empty()) {
      if (bannerName.empty()) throw std::runtime_error("--icon needs --banner-name");
      const std::vector<std::uint8_t> icon = readFile(iconPath);
      ndsimage::Banner banner = ndsimage::readIconMap(std::string(icon.begin(), icon.end()));
      // The banner's two lines are joined with a newline, the second only when --banner-words was
      // given: "Tool 1.0" and "reads saves" give "Tool 1.0\nreads saves".
      banner.title = bannerName + (bannerWords.empty() ? "" : "\n" + bannerWords);
      spec.banner = banner;
    } else if (!bannerName.empty() || !bannerWords.empty()) {
      throw std::runtime_error("a banner needs its --icon");
    }
    // Errors from building or writing the image are caught below like read errors, and exit with
    // 1.
    const auto image = ndsimage::buildImage(spec);
    writeFile(output, image);
    // The reported sizes are those of the image and of each program as read from its file.
    std::cout << output << ": " << image.size() << " bytes (ARM9 program " << spec.arm9.code.size()
              << " bytes, ARM7 program " << spec.arm7.code.size() << " bytes)\n";
  } catch (const std::exception& e) {
    std::cerr << "ndsimage: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
