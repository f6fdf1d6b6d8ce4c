// info_bench: `stepnc info` on a large generated file beside the reader's
// first pass alone (ReadHeader and ScanFile), which is all of the reading
// that info needs; the rest is counting.
//
//   info_bench [--megabytes M] [--runs N] [FILE]
//
// Defaults: a 100 MB file generated in /tmp, 5 runs taken in turns, the
// best of each printed. info runs as the driver, in a process of its own,
// so its figure also holds the process start and the schema's set-up.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_clock.h"
#include "first_pass.h"
#include "schema/schema.h"
#include "stepfile_writer.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  long long megabytes = 100;
  int runs = 5;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      megabytes = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: info_bench [--megabytes M] [--runs N] [FILE]\n");
      return 2;
    } else {
      path = argv[i];
    }
  }
  RegisterTypes();
  RegisterEntities();
  if (path.empty()) {
    path = "/tmp/info_bench_" + std::to_string(megabytes) + "mb.stp";
    StepFileSize size;
    size.bytes = megabytes * 1000000;
    if (WriteStepFile(path.c_str(), size) < 0) {
      std::fprintf(stderr, "info_bench: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string info = std::string(STEPNC_BIN) + "/stepnc info '" + path + "' >/dev/null";
  double scan = 1e30, whole = 1e30;
  long long names = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    names = ScanOnce(path);
    scan = std::min(scan, Seconds(start));
    start = Clock::now();
    const int status = std::system(info.c_str());
    whole = std::min(whole, Seconds(start));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "info_bench: stepnc info failed\n");
  }
  std::printf("file %s\n", path.c_str());
  std::printf("names %lld\n", names);
  std::printf("scan_seconds %.3f\n", scan);
  std::printf("info_seconds %.3f\n", whole);
  std::printf("info_over_scan %.2f (target: at most 2)\n", whole / scan);
  return 0;
}
