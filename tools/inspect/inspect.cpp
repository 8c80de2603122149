#include "inspect.h"

#include <memory>
#include <string>

#include "emulator_files.h"
#include "mapped_file.h"
#include "problems.h"
#include "report.h"

namespace inspect {

namespace {

constexpr std::uint64_t kLargestSave = 128 * 1024;

// A file given as the other of the two: a ROM is larger than any save, and a save-sized file
// whose header fails is no ROM image. Said before anything else, since every other judgement of
// a swapped file misleads (a save taken as a ROM gets advice about the cartridge's contacts).
void refuseSwappedInputs(const MappedFile* rom, const Request& request, const MappedFile* save) {
  const bool saveIsRom = save && save->bytes().size() > kLargestSave;
  const bool romIsSave = rom && isSaveSize(rom->bytes().size()) && !readHeader(rom->bytes()).ok;
  if (saveIsRom && romIsSave) {
    throw InputError("the two files look swapped: give " + quotedPath(*request.save) + " as --rom and " +
                     quotedPath(*request.rom) + " as --save");
  }
  if (saveIsRom) {
    throw InputError(quotedPath(*request.save) + " holds " + std::to_string(save->bytes().size()) +
                     " bytes, more than any save: this is a ROM dump; give it as --rom");
  }
  if (romIsSave) {
    throw InputError(quotedPath(*request.rom) + " holds " + std::to_string(rom->bytes().size()) +
                     " bytes and no valid ROM header: this looks like a save; give it as --save");
  }
}

std::unique_ptr<MappedFile> mapRom(const std::filesystem::path& path) {
  auto file = std::make_unique<MappedFile>(path);
  if (file->bytes().empty()) throw InputError(quotedPath(path) + " is empty, so it is no ROM dump");
  return file;
}

void checkSaveSize(const std::filesystem::path& path, const MappedFile& file) {
  if (!isSaveSize(file.bytes().size())) {
    throw InputError(quotedPath(path) + " holds " + std::to_string(file.bytes().size()) +
                     " bytes, a size no save has (512, 8192, 32768, 65536 or 131072)");
  }
}

}  // namespace

ExitStatus run(const Request& request, std::ostream& out, std::ostream& err) {
  try {
    if (!request.rom && !request.save) throw InputError("give --rom FILE, --save FILE or both (see --help)");
    const std::unique_ptr<MappedFile> romFile = request.rom ? mapRom(*request.rom) : nullptr;
    const std::unique_ptr<MappedFile> saveFile = request.save ? std::make_unique<MappedFile>(*request.save) : nullptr;
    refuseSwappedInputs(romFile.get(), request, saveFile.get());
    if (saveFile) checkSaveSize(*request.save, *saveFile);

    Inspection inspection;
    inspection.romPath = request.rom;
    inspection.savePath = request.save;
    if (romFile) inspection.rom = judgeRom(romFile->bytes());
    const RomFacts* rom = inspection.rom ? &*inspection.rom : nullptr;
    if (saveFile) inspection.save = judgeSave(saveFile->bytes(), rom);
    inspection.problems = problemsOf(rom, inspection.save ? &*inspection.save : nullptr);

    if (request.out) {
      std::optional<Dump> romDump, saveDump;
      std::vector<std::filesystem::path> inputs;
      if (romFile) {
        romDump = Dump{*request.rom, romFile->bytes()};
        inputs.push_back(*request.rom);
      }
      if (saveFile) {
        saveDump = Dump{*request.save, saveFile->bytes()};
        inputs.push_back(*request.save);
      }
      OutputPlan plan =
          planOutputs(*request.out, romDump, rom, saveDump, inspection.save ? &*inspection.save : nullptr);
      if (!request.force) withholdWrongSave(plan, inspection.problems);
      checkOutputs(plan, request.force, inputs);
      writeOutputs(plan, request.force);
      for (const OutputFile& file : plan.files) inspection.written.push_back(file.path);
      inspection.skipped = plan.skipped;
    }

    out << (request.json ? jsonReport(inspection) : plainReport(inspection));
    return inspection.problems.empty() ? kNoProblems : kProblems;
  } catch (const InputError& e) {
    err << "slotcopy-inspect: " << e.what() << '\n';
    // A program reading the JSON gets the error in JSON too, rather than nothing to parse.
    if (request.json) out << jsonError(e.what());
    return kBadInput;
  }
}

}  // namespace inspect
