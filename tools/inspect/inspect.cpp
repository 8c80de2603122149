#include "inspect.h"

#include <memory>

#include "emulator_files.h"
#include "mapped_file.h"
#include "report.h"

namespace inspect {

namespace {

std::unique_ptr<MappedFile> mapRom(const std::filesystem::path& path) {
  auto file = std::make_unique<MappedFile>(path);
  if (file->bytes().empty()) throw InputError("'" + path.string() + "' is empty, so it is no ROM dump");
  return file;
}

std::unique_ptr<MappedFile> mapSave(const std::filesystem::path& path) {
  auto file = std::make_unique<MappedFile>(path);
  if (!isSaveSize(file->bytes().size())) {
    throw InputError("'" + path.string() + "' holds " + std::to_string(file->bytes().size()) +
                     " bytes, a size no save has (512, 8192, 32768, 65536 or 131072)");
  }
  return file;
}

}  // namespace

ExitStatus run(const Request& request, std::ostream& out, std::ostream& err) {
  try {
    if (!request.rom && !request.save) throw InputError("give --rom FILE, --save FILE or both (see --help)");
    const std::unique_ptr<MappedFile> romFile = request.rom ? mapRom(*request.rom) : nullptr;
    const std::unique_ptr<MappedFile> saveFile = request.save ? mapSave(*request.save) : nullptr;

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
      const OutputPlan plan =
          planOutputs(*request.out, romDump, rom, saveDump, inspection.save ? &*inspection.save : nullptr);
      checkOutputs(plan, request.force, inputs);
      writeOutputs(plan, request.force);
      for (const OutputFile& file : plan.files) inspection.written.push_back(file.path);
      inspection.skipped = plan.skipped;
    }

    out << (request.json ? jsonReport(inspection).dump(2) + '\n' : plainReport(inspection));
    return inspection.problems.empty() ? kNoProblems : kProblems;
  } catch (const InputError& e) {
    err << "slotcopy-inspect: " << e.what() << '\n';
    return kBadInput;
  }
}

}  // namespace inspect
