// The fuzz target's program sequence on the host, in the normal and sanitizer builds: every
// input that ever made it fail (fuzz/regressions) runs clean, and every seed card made by
// fuzz/make_seeds mounts and takes a save, so the fuzzer starts from cards that work; and those
// seeds come out the same on every making.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "beside_test.h"
#include "fat_tools.h"
#include "program_sequence.h"

namespace {

const std::filesystem::path kFuzzDir = besideTest(SLOTCOPY_FUZZ_DIR);

fatfuzz::Outcome run(const std::filesystem::path& input) {
  const fattest::Bytes bytes = fattest::readHostFile(input.string());
  return fatfuzz::runProgramSequence(bytes.data(), bytes.size());
}

TEST(FatFuzzReplay, InputsThatOnceFailedRunClean) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFuzzDir / "regressions")) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(run(entry.path()).fault, "");
    ++count;
  }
  EXPECT_GT(count, 0) << "no regression inputs found in " << kFuzzDir / "regressions";
}

TEST(FatFuzzReplay, SeedCardsMountAndTakeASave) {
  fattest::TempDir dir;
  const std::string seeds = dir.file("seeds");
  const fattest::ToolResult made = fattest::runTool({"python3", (kFuzzDir / "make_seeds").string(), seeds});
  ASSERT_EQ(made.status, 0) << made.output;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    const fatfuzz::Outcome outcome = run(entry.path());
    EXPECT_EQ(outcome.fault, "");
    EXPECT_TRUE(outcome.mounted);
    EXPECT_TRUE(outcome.saved || outcome.cut);
    ++count;
  }
  EXPECT_GE(count, 6);
}

// The seeds are made afresh for each run, so the replay above gives the same answer twice only
// if they come out the same, byte for byte: no volume ID, no time of the making in them.
TEST(FatFuzzReplay, SeedCardsAreTheSameOnEveryMaking) {
  fattest::TempDir dir;
  std::vector<std::string> made;
  for (const char* name : {"first", "second"}) {
    made.push_back(dir.file(name));
    const fattest::ToolResult result = fattest::runTool({"python3", (kFuzzDir / "make_seeds").string(), made.back()});
    ASSERT_EQ(result.status, 0) << result.output;
  }
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(made[0])) {
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_TRUE(fattest::readHostFile(entry.path().string()) ==
                fattest::readHostFile((std::filesystem::path(made[1]) / entry.path().filename()).string()));
    ++count;
  }
  EXPECT_GE(count, 6);
}

}  // namespace
