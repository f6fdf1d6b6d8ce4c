// Real STEP-NC programs against the compiled schema: every instance of a
// known entity has to fit its positional attributes, parameter for
// parameter. Reads the corpus when it is present.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

TEST(CorpusFit, EveryInstanceFitsItsEntityAttributes) {
  if (!fs::is_directory(STEPNC_CORPUS)) GTEST_SKIP() << "no corpus at " << STEPNC_CORPUS;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(STEPNC_CORPUS)) {
    if (entry.path().extension() != ".stp") continue;
    ++files;
    // The log is written beside the file read, so read a copy.
    ScratchDir scratch;
    const std::string copy = scratch.Path(entry.path().filename().string());
    fs::copy_file(entry.path(), copy);
    ProgramRun run = RunProgram("'" STEPNC_BIN "/stepnc' open '" + copy + "'", scratch);
    EXPECT_EQ(run.status, 0) << copy;
    const std::string log = ReadWholeFile(copy + ".log");
    for (const char* misfit : {"Too many parameters for entity ", "Not enough attributes for entity ", " := "})
      EXPECT_EQ(log.find(misfit), std::string::npos) << entry.path().filename() << ": " << misfit;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
