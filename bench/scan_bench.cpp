// scan_bench: the scanner in SCAN mode over a large exchange file, side by
// side with `wc -l` on the same file in the same run.
//
//   scan_bench [--megabytes M] [--runs N] [FILE]
//   scan_bench --scan-only [--steps] FILE   (one scan alone, for profilers)
//   scan_bench --evaluate FILE       (every token with its value, as loading reads them)
//
// Without FILE a file of M megabytes (default 100) is generated in /tmp and
// removed afterwards. Each side runs five times (or N), the sides taking
// turns; the best time counts.
// SCAN is timed twice: token by token, and as the first pass over a file
// reads it (a plain definition in one step, anything else token by token);
// both count the same tokens.
// Peak memory is printed after a small file and after the large one: it
// must not grow with the file.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench_clock.h"
#include "part21/scanner.h"
#include "runtime/input_file.h"
#include "stepfile_writer.h"

namespace {

// Returns the number of tokens, -1 when the scan raised.
long long ScanFile(const char* path, int mode = cct_SCAN, bool definitions = false) {
  long long tokens = 0;
  try {
    cct_InputFile file(path);
    file.parseMode = mode;
    cct_CurrentInputFile = &file;
    ScannedDefinition definition;
    for (;;) {
      if (definitions && ScanPlainDefinition(definition)) {
        tokens += 6;
        continue;
      }
      int token = NextToken();
      if (!token) break;
      ++tokens;
      if (mode == cct_EVALUATE && TokenOwnsTextWhenEvaluating(token)) std::free(TokenValue.text);
    }
  } catch (...) {
    return -1;
  }
  return tokens;
}

int g_runs = 5;

double BestOf(const auto& run) {
  double best = 1e30;
  for (int i = 0; i < g_runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    double s = Seconds(start);
    if (s < best) best = s;
  }
  return best;
}

// The best time of each run, with the runs taken in turns, one of each per
// round: a busy spell of the machine then falls on all of them alike
// instead of on whichever ran during it.
template <size_t N>
void BestInTurns(const std::function<void()> (&runs)[N], double (&best)[N]) {
  for (double& b : best) b = 1e30;
  for (int round = 0; round < g_runs; ++round)
    for (size_t i = 0; i < N; ++i) {
      auto start = std::chrono::steady_clock::now();
      runs[i]();
      best[i] = std::min(best[i], Seconds(start));
    }
}

}  // namespace

int main(int argc, char** argv) {
  long long megabytes = 100;
  std::string path;
  bool scanOnly = false;  // one scan and nothing else, for profilers
  bool evaluate = false;
  bool steps = false;  // with --scan-only: plain definitions in one step
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scan-only") == 0)
      scanOnly = true;
    else if (std::strcmp(argv[i], "--evaluate") == 0)
      evaluate = true;
    else if (std::strcmp(argv[i], "--steps") == 0)
      steps = true;
    else if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc)
      megabytes = std::atoll(argv[++i]);
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
      g_runs = std::atoi(argv[++i]);
    else if (argv[i][0] != '-' && path.empty())
      path = argv[i];
    else {
      std::fputs("usage: scan_bench [--megabytes M] [--runs N] [--scan-only [--steps] FILE] [--evaluate FILE] [FILE]\n", stderr);
      return 2;
    }
  }
  if (scanOnly) {
    if (path.empty()) return 2;
    long long tokens = ScanFile(path.c_str(), cct_SCAN, steps);
    std::printf("tokens          %lld\n", tokens);
    return tokens < 0 ? 1 : 0;
  }
  if (evaluate) {
    if (path.empty()) return 2;
    long long tokens = ScanFile(path.c_str(), cct_EVALUATE);
    double seconds = BestOf([&] { tokens = ScanFile(path.c_str(), cct_EVALUATE); });
    std::printf("tokens          %lld\n", tokens);
    std::printf("EVALUATE        %.4f s (%.1f ns per token)\n", seconds, seconds * 1e9 / static_cast<double>(tokens));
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
  long long definitionTokens = 0;
  const std::function<void()> runs[] = {
      [&] { (void)std::system(wc.c_str()); },
      [&] { tokens = ScanFile(path.c_str()); },
      [&] { definitionTokens = ScanFile(path.c_str(), cct_SCAN, true); },
  };
  double best[3];
  BestInTurns(runs, best);
  const double wcSeconds = best[0], scanSeconds = best[1], definitionSeconds = best[2];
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
  std::printf("wc -l           %.4f s\n", wcSeconds);
  std::printf("SCAN            %.4f s (%.0f MB/s) token by token\n", scanSeconds, bytes / 1048576.0 / scanSeconds);
  std::printf("SCAN            %.4f s (%.0f MB/s) plain definitions in one step, %lld tokens\n",
              definitionSeconds, bytes / 1048576.0 / definitionSeconds, definitionTokens);
  std::printf("ratio           %.2f token by token, %.2f in steps (SCAN / wc -l)\n", scanSeconds / wcSeconds,
              definitionSeconds / wcSeconds);
  std::printf("peak RSS        %ld KB after a 5 MB file, %ld KB after the large one\n", rssSmall, rssLarge);
  std::remove(small.c_str());
  if (generated) std::remove(path.c_str());
  return tokens < 0 || definitionTokens != tokens ? 1 : 0;
}
