// libFuzzer entry: any input that makes the file system misbehave on the program's sequence
// (a crash, a sanitizer report, a write outside the volume, a save that does not read back)
// ends the run, and libFuzzer keeps it.
#include <cstdio>
#include <cstdlib>

#include "program_sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fatfuzz::Outcome outcome = fatfuzz::runProgramSequence(data, size);
  if (!outcome.fault.empty()) {
    std::fprintf(stderr, "FAT fault: %s\n", outcome.fault.c_str());
    std::abort();
  }
  return 0;
}
