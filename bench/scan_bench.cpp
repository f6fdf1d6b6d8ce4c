// scan_bench: the scanner in SCAN mode over a large exchange file, side by
// side with `wc -l` on the same file in the same run.
//
//   scan_bench [--megabytes M] [FILE]
//   scan_bench --scan-only FILE      (one scan alone, for profilers)
//
// Without FILE a file of M megabytes (default 100) is generated in /tmp and
// removed afterwards. Each side runs three times; the best time counts.
// Peak memory is printed after a small file and after the large one: it
// must not grow with the file.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_clock.h"
#include "part21/scanner.h"
#include "runtime/input_file.h"
#include "stepfile_writer.h"

namespace {

// Returns the number of tokens, -1 when the scan raised.
long long ScanFile(const char* path) {
  long long tokens = 0;
  try {
    cct_InputFile file(path);
    file.parseMode = cct_SCAN;
    cct_CurrentInputFile = &file;
    while (int token = NextToken()) {
      ++tokens;
      if (token == ENTITY_NAME) std::free(TokenValue.text);
    }
  } catch (...) {
    return -1;
  }
  return tokens;
}

double BestOf3(const auto& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    double s = Seconds(start);
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  long long megabytes = 100;
  std::string path;
  bool scanOnly = false;  // one scan and nothing else, for profilers
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scan-only") == 0)
      scanOnly = true;
    else if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc)
      megabytes = std::atoll(argv[++i]);
    else if (argv[i][0] != '-' && path.empty())
      path = argv[i];
    else {
      std::fputs("usage: scan_bench [--megabytes M] [--scan-only FILE] [FILE]\n", stderr);
      return 2;
    }
  }
  if (scanOnly) {
    if (path.empty()) return 2;
    long long tokens = ScanFile(path.c_str());
    std::printf("tokens          %lld\n", tokens);
    return tokens < 0 ? 1 : 0;
  }
  std::string small = "/tmp/scan_bench_small_" + std::to_string(getpid()) + ".stp";
  bool generated = path.empty();
  if (generated) path = "/tmp/scan_bench_" + std::to_string(getpid()) + ".stp";
  StepFileSize smallSize;
  smallSize.bytes = 5LL * 1024 * 1024;
  if (WriteStepFile(small.c_str(), smallSize) < 0) return 1;
  if (generated) {
    StepFileSize size;
    size.bytes = megabytes * 1024 * 1024;
    if (WriteStepFile(path.c_str(), size) < 0) {
      std::fprintf(stderr, "scan_bench: cannot write '%s'\n", path.c_str());
      return 1;
    }
  }

  ScanFile(small.c_str());
  long rssSmall = PeakRssKb();

  std::string wc = "wc -l '" + path + "' >/dev/null";
  // Both read the file once first, so that both find it in the page cache.
  if (std::system(wc.c_str()) != 0) std::fputs("scan_bench: wc -l failed\n", stderr);
  long long tokens = ScanFile(path.c_str());
  double wcSeconds = BestOf3([&] { (void)std::system(wc.c_str()); });
  double scanSeconds = BestOf3([&] { tokens = ScanFile(path.c_str()); });
  long rssLarge = PeakRssKb();

  FILE* f = std::fopen(path.c_str(), "rb");
  long long bytes = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  std::printf("file            %s (%.1f MB)\n", path.c_str(), bytes / 1048576.0);
  std::printf("tokens          %lld\n", tokens);
  std::printf("wc -l           %.3f s\n", wcSeconds);
  std::printf("SCAN            %.3f s (%.0f MB/s)\n", scanSeconds, bytes / 1048576.0 / scanSeconds);
  std::printf("ratio           %.2f (SCAN / wc -l)\n", scanSeconds / wcSeconds);
  std::printf("peak RSS        %ld KB after a 5 MB file, %ld KB after the large one\n", rssSmall, rssLarge);
  std::remove(small.c_str());
  if (generated) std::remove(path.c_str());
  return tokens < 0 ? 1 : 0;
}
