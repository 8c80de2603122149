#include "inspect.h"

#include <memory>
#include <string>

#include "emulator_files.h"
#include "mapped_file.h"
#include "problems.h"
#include "report.h"

namespace inspect {

namespace {

// No ROM is smaller than this, and no save with a trailer comes near it.
constexpr std::uint64_t kSmallestRom = 256 * 1024;

// A file given as the other of the two: a ROM is larger than any save, and a save-sized file
// (or a save with a trailer) whose header fails is no ROM image. Said before anything else, since every other judgement of
// a swapped file misleads (a save taken as a ROM gets advice about the cartridge's contacts).
void refuseSwappedInputs(const MappedFile* rom, const Request& request, const MappedFile* save) {
  const bool saveIsRom = save && save->bytes().size() >= kSmallestRom;
  const bool romIsSave = rom && saveBytesOf(rom->bytes().size()) && !readHeader(rom->bytes()).ok;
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
  if (!saveBytesOf(file.bytes().size())) {
    throw InputError(quotedPath(path) + " holds " + std::to_string(file.bytes().size()) +
                     " bytes, a size no save has (512, 8192, 32768, 65536 or 131072, with at most " +
                     std::to_string(kLargestTrailer) + " more after it)");
  }
}

}  // namespace

ExitStatus run(const Request& request, std::ostream& out, std::ostream& err) {
  std::unique_ptr<MappedFile> romFile, saveFile;
  Inspection inspection;
  try {
    if (!request.rom && !request.save) throw InputError("give --rom FILE, --save FILE or both (see --help)");
    romFile = request.rom ? mapRom(*request.rom) : nullptr;
    saveFile = request.save ? std::make_unique<MappedFile>(*request.save) : nullptr;
    refuseSwappedInputs(romFile.get(), request, saveFile.get());
    if (saveFile) checkSaveSize(*request.save, *saveFile);
  } catch (const InputError& e) {
    err << "slotcopy-inspect: " << e.what() << '\n';
    // A program reading the JSON gets the error in JSON too, rather than nothing to parse.
    if (request.json) out << jsonError(e.what());
    return kBadInput;
  }

  inspection.romPath = request.rom;
  inspection.savePath = request.save;
  if (romFile) inspection.rom = judgeRom(romFile->bytes());
  const RomFacts* rom = inspection.rom ? &*inspection.rom : nullptr;
  if (saveFile) inspection.save = judgeSave(saveFile->bytes(), rom);
  inspection.problems = problemsOf(rom, inspection.save ? &*inspection.save : nullptr);
  // What the files are and what is wrong with them reach the owner before anything is written,
  // and whatever then happens to the files.
  if (!request.json) out << plainFacts(inspection) << std::flush;

  if (request.out) {
    inspection.outGiven = true;
    try {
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
      OutputPlan plan = planOutputs(*request.out, romDump, rom, saveDump,
                                    inspection.save ? &*inspection.save : nullptr, request.cutTrailer);
      if (!request.writeSuspectSave) withholdWrongSave(plan, inspection.problems);
      inspection.skipped = plan.skipped;
      checkOutputs(plan, request.replace, inputs);
      writeOutputs(plan, request.replace);
      for (const OutputFile& file : plan.files) inspection.written.push_back(file.path);
      inspection.unchanged = plan.unchanged;
    } catch (const OutputRefused& e) {
      inspection.error = e.what();
      inspection.refusalNext = e.next();
    } catch (const InputError& e) {
      inspection.error = e.what();
      inspection.refusalNext = "nothing was written: put right what the error names, then run this again.";
    }
  }
  inspection.next = nextStep(inspection);

  out << (request.json ? jsonReport(inspection) : plainOutcome(inspection)) << std::flush;
  if (inspection.error) {
    err << "slotcopy-inspect: " << *inspection.error << '\n';
    return kBadInput;
  }
  return inspection.problems.empty() ? kNoProblems : kProblems;
}

}  // namespace inspect
