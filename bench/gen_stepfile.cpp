// gen_stepfile: writes a large exchange file for benchmarks of the scanner
// and of opening whole files.
//
//   gen_stepfile [--instances N | --megabytes M] [--tricky] OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stepfile_writer.h"

namespace {
// Returns the exit status as well as printing, so main can end with `return Usage()`; 2 marks a
// bad command line, apart from 1 for a failed write.
int Usage() {
  std::fputs("usage: gen_stepfile [--instances N | --megabytes M] [--tricky] OUTPUT\n", stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  StepFileSize size;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("usage: gen_stepfile [--instances N | --megabytes M] [--tricky] OUTPUT\n\n"
                "Writes a valid exchange file of placements, points, directions, polylines and\n"
                "surfaces with strings, nested lists, comments and forward references.\n"
                "Default: 100 megabytes.\n"
                "\n"
                "  --tricky   strings holding parentheses, semicolons and comment marks,\n"
                "             comments inside lists and behind definitions, and\n"
                "             definitions sharing a line");
      return 0;
    }
    // The check for a following argument keeps argv[++i] in range: a trailing `--instances` with
    // no value falls through to the '-' branch and ends in the usage text.
    if (std::strcmp(argv[i], "--instances") == 0 && i + 1 < argc) {
      size.instances = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--tricky") == 0) {
      size.tricky = true;
    } else if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      // Megabytes here are binary: `--megabytes 5` asks for 5242880 bytes.
      size.bytes = std::atoll(argv[++i]) * 1024 * 1024;
    } else if (argv[i][0] == '-' || output) {
      // A second file name is refused too, rather than replacing the first.
      return Usage();
    } else {
      output = argv[i];
    }
  }
  if (!output) return Usage();
  // Text that atoll cannot read counts as 0, so `--megabytes abc` without a positive `--instances`
  // also ends up at the default, 104857600 bytes.
  if (size.instances <= 0 && size.bytes <= 0) size.bytes = 100LL * 1024 * 1024;
  int64_t instances = WriteStepFile(output, size);
  // Only a negative count means failure; zero would still be reported as a written file.
  if (instances < 0) {
    std::fprintf(stderr, "gen_stepfile: cannot write '%s'\n", output);
    return 1;
  }
  std::printf("%s: %lld instances\n", output, static_cast<long long>(instances));
  return 0;
}
