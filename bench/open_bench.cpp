// open_bench: the reader's first pass beside `wc -l`, and whole opens (scan,
// load and check every instance, log written) of a generated file and of a
// real sample program repeated with renumbered instances.
//
//   open_bench [--scan-megabytes M] [--instances N] [--sample FILE]
//              [--copies K] [--work DIR] [--keep]
//   open_bench --file FILE
//   and --threads N: threads that load the instances (default: the open's)
//
// and, to time a quick reading against its reference, any of
//   --rules-only          the scanner's general rules alone
//   --tokens-only         plain definitions scanned token by token too
//   --automaton-only      plain records evaluated by the grammar too
//
// Defaults: a 100 MB file for the scan, 1000000 generated instances, the
// sample grima_testBoxy.stp of the corpus repeated 1000 times. A size of 0
// skips that part. With --file, FILE alone is scanned and opened (its log
// is written beside it), so that runs compare on one fixed file. Each open runs in a child process of its own, so that its
// peak memory is its own; the figures are printed one per line.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "bench_clock.h"
#include "first_pass.h"
#include "part21/parser_actions.h"
#include "part21/scanner.h"
#include "part21/step_file.h"
#include "runtime/diagnostics.h"
#include "runtime/memory.h"
#include "runtime/scope.h"
#include "schema/schema.h"
#include "stepfile_writer.h"
#include "viewer/open_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// Threads of each open; 0 takes the open's default.
int g_threads = 0;

long long FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long long>(in.tellg()) : -1;
}


void CompareScanWithWc(const std::string& path) {
  double wc = 1e30, scan = 1e30;
  long long names = 0;
  const std::string command = "wc -l '" + path + "' > /dev/null";
  for (int i = 0; i < 3; ++i) {
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "open_bench: wc -l failed\n");
    wc = std::min(wc, Seconds(start));
    start = Clock::now();
    names = ScanOnce(path);
    scan = std::min(scan, Seconds(start));
  }
  std::printf("scan_file_bytes %lld\n", FileBytes(path));
  std::printf("scan_names %lld\n", names);
  std::printf("wc_l_seconds %.3f\n", wc);
  std::printf("scan_seconds %.3f\n", scan);
  std::printf("scan_over_wc %.1f (target: at most 10)\n", scan / wc);
}

constexpr int kCountedClasses = 40;

struct OpenFigures {
  bool opened;
  double seconds;
  // From the start to the first pass's end, from there to every instance
  // loaded, and the document's destruction after the open.
  double scanSeconds;
  double loadSeconds;
  double destroySeconds;
  cct_Scope::LoadFigures load;
  long long instances;
  long long rssBefore;
  long long peak;
  // The file's pages mapped, and the rest, when the open is done.
  long long fileAfter, fileBefore;
  // Of those, the opened file's own.
  long long openedFileAfter;
  long long anonAfter;
  long long rssAfter;
  // Where the loaded file's bytes are, once it is open: the scope's entries
  // and name texts, its dictionary, the heap's blocks in use, and the
  // pool's chunks by size class where the runtime counts them.
  long long entriesAndNames;
  long long dictionary;
  long long heapInUse;
  int classes;
  cct_ChunkCount chunks[kCountedClasses];
};

// The bytes of path's pages mapped in this process, -1 when not told.
long long MappedBytesOf(const std::string& path) {
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return -1;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  long long bytes = 0;
  bool inFile = false;
  while (std::getline(smaps, line)) {
    // A mapping's first line ends with its path; the lines after it name a
    // figure and a colon.
    const size_t colon = line.find(':');
    const size_t space = line.find(' ');
    if (colon == std::string::npos || (space != std::string::npos && space < colon)) {
      // The path field is the whole path, after blanks.
      const size_t n = std::strlen(real);
      inFile = line.size() > n && line[line.size() - n - 1] == ' ' && line.compare(line.size() - n, n, real) == 0;
    } else if (inFile && line.compare(0, 4, "Rss:") == 0) {
      bytes += std::atoll(line.c_str() + 4) * 1024;
    }
  }
  return bytes;
}

// When the open's phases begin.
class PhaseClock : public OpenProgress {
 public:
  bool Continue(Phase phase, int64_t done, int64_t total) override {
    if (phase == kLoading && done == 0 && !loading) loading = Clock::now();
    if (phase == kLoading && done == total) loaded = Clock::now();
    return true;
  }
  std::optional<Clock::time_point> loading, loaded;
};

// The whole open of one file in a child process.
bool OpenInChild(const std::string& path, OpenFigures& figures) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(channel[0]);
    OpenFigures f{};
    f.rssBefore = StatusBytes("VmRSS:");
    f.fileBefore = StatusBytes("RssFile:");
    auto* doc = new StepNcDocument;
    doc->SetThreads(g_threads);
    PhaseClock phases;
    doc->SetProgress(&phases);
    auto start = Clock::now();
    f.opened = doc->OpenStepNcFile(path.c_str());
    f.seconds = Seconds(start);
    if (phases.loading && phases.loaded) {
      f.scanSeconds = std::chrono::duration<double>(*phases.loading - start).count();
      f.loadSeconds = std::chrono::duration<double>(*phases.loaded - *phases.loading).count();
    }
    f.instances = doc->m_pFileScope ? doc->m_pFileScope->Count() : 0;
    if (doc->m_pFileScope) f.load = doc->m_pFileScope->lastLoad;
    f.peak = StatusBytes("VmHWM:");
    f.fileAfter = StatusBytes("RssFile:");
    f.openedFileAfter = MappedBytesOf(path);
    f.anonAfter = StatusBytes("RssAnon:");
    f.rssAfter = StatusBytes("VmRSS:");
    if (doc->m_pFileScope) {
      f.dictionary = static_cast<long long>(doc->m_pFileScope->names.MemoryUsed());
      f.entriesAndNames = static_cast<long long>(doc->m_pFileScope->MemoryUsed()) - f.dictionary;
    }
    const struct mallinfo2 heap = mallinfo2();
    f.heapInUse = static_cast<long long>(heap.uordblks + heap.hblkhd);
    f.classes = cct_CountedChunks(f.chunks, kCountedClasses);
    auto destroying = Clock::now();
    delete doc;
    f.destroySeconds = Seconds(destroying);
    ssize_t written = write(channel[1], &f, sizeof f);
    _exit(written == static_cast<ssize_t>(sizeof f) ? 0 : 1);
  }
  close(channel[1]);
  ssize_t got = read(channel[0], &figures, sizeof figures);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got == static_cast<ssize_t>(sizeof figures) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ReportOpen(const char* label, const std::string& path) {
  OpenFigures f{};
  if (!OpenInChild(path, f)) {
    std::printf("%s_failed 1\n", label);
    return;
  }
  std::printf("%s_file_bytes %lld\n", label, FileBytes(path));
  std::printf("%s_opened %d\n", label, f.opened ? 1 : 0);
  std::printf("%s_instances %lld\n", label, f.instances);
  std::printf("%s_seconds %.3f\n", label, f.seconds);
  std::printf("%s_instances_per_second %.0f\n", label, f.instances / f.seconds);
  std::printf("%s_scan_seconds %.3f\n", label, f.scanSeconds);
  std::printf("%s_load_seconds %.3f\n", label, f.loadSeconds);
  std::printf("%s_destroy_seconds %.3f\n", label, f.destroySeconds);
  // Of the load: the crew's start, the walk waiting for the crew, and the
  // loads the walk took from it.
  std::printf("%s_load_setup_seconds %.3f\n", label, f.load.setupSeconds);
  std::printf("%s_load_crew_seconds %.3f\n", label, f.load.crewSeconds);
  std::printf("%s_load_taken_apart %lld\n", label, static_cast<long long>(f.load.takenApart));
  std::printf("%s_load_crew_waves %lld\n", label, static_cast<long long>(f.load.waves));
  std::printf("%s_peak_rss_mib %.1f\n", label, f.peak / 1048576.0);
  auto perInstance = [&](long long bytes) { return f.instances ? static_cast<double>(bytes) / f.instances : 0.0; };
  std::printf("%s_bytes_per_instance %.0f\n", label, perInstance(f.peak - f.rssBefore));
  std::printf("%s_rss_file_mib_after %.1f\n", label, (f.fileAfter - f.fileBefore) / 1048576.0);
  std::printf("%s_rss_anon_mib_after %.1f\n", label, f.anonAfter / 1048576.0);
  std::printf("%s_rss_mib_after %.1f\n", label, f.rssAfter / 1048576.0);
  std::printf("%s_rss_opened_file_mib_after %.1f\n", label, f.openedFileAfter / 1048576.0);
  // The file is mapped, and the walk gives its pages back every few turns,
  // so how much of it the peak holds depends on when the peak came: what
  // the instances cost is what the open holds once done, beyond the file's
  // pages mapped then. The peak itself is above.
  std::printf("%s_bytes_per_instance_beyond_mapped_file %.1f (target: at most 200)\n", label,
              perInstance(f.rssAfter - f.rssBefore - f.openedFileAfter));
  std::printf("%s_entry_and_name_bytes_per_instance %.1f\n", label, perInstance(f.entriesAndNames));
  std::printf("%s_dictionary_bytes_per_instance %.1f\n", label, perInstance(f.dictionary));
  std::printf("%s_heap_bytes_per_instance %.1f\n", label, perInstance(f.heapInUse));
  long long pooled = 0;
  for (int c = 0; c < f.classes; ++c) {
    const cct_ChunkCount& k = f.chunks[c];
    if (k.size) {
      pooled += static_cast<long long>(k.size) * k.live;
      std::printf("%s_pool_chunks_of_%zu %lld\n", label, k.size, static_cast<long long>(k.live));
    } else {
      std::printf("%s_heap_chunks %lld\n", label, static_cast<long long>(k.live));
    }
  }
  if (f.classes) std::printf("%s_pool_bytes_per_instance %.1f\n", label, perInstance(pooled));
  std::printf("%s_log_bytes %lld\n", label, FileBytes(path + ".log"));
}

// Renumbers every instance name of a data section by adding offset; names
// inside strings and comments are left alone.
std::string Renumbered(const std::string& data, long long offset) {
  std::string out;
  out.reserve(data.size() + data.size() / 8);
  for (size_t i = 0; i < data.size();) {
    char c = data[i];
    if (c == '\'') {
      size_t j = i + 1;
      while (j < data.size() && !(data[j] == '\'' && (j + 1 >= data.size() || data[j + 1] != '\''))) j += data[j] == '\'' ? 2 : 1;
      out.append(data, i, j + 1 - i);
      i = j + 1;
    } else if (c == '/' && i + 1 < data.size() && data[i + 1] == '*') {
      size_t j = data.find("*/", i + 2);
      j = j == std::string::npos ? data.size() : j + 2;
      out.append(data, i, j - i);
      i = j;
    } else if (c == '#' && i + 1 < data.size() && data[i + 1] >= '0' && data[i + 1] <= '9') {
      size_t j = i + 1;
      while (j < data.size() && data[j] >= '0' && data[j] <= '9') ++j;
      out += '#' + std::to_string(std::atoll(data.substr(i + 1, j - i - 1).c_str()) + offset);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The sample's header, then its data section copies times with names moved
// apart, then one end. Null when that worked, else what went wrong.
const char* WriteRepeatedSample(const std::string& sample, int copies, const std::string& output) {
  std::ifstream in(sample, std::ios::binary);
  if (!in) return "no sample";
  std::stringstream text;
  text << in.rdbuf();
  const std::string whole = text.str();
  const size_t data = whole.find("DATA;");
  const size_t end = whole.rfind("ENDSEC;");
  if (data == std::string::npos || end == std::string::npos || end < data) return "no data section in";
  const std::string body = whole.substr(data + 5, end - data - 5);
  long long highest = 0;
  for (size_t at = body.find('#'); at != std::string::npos; at = body.find('#', at + 1))
    highest = std::max(highest, std::atoll(body.c_str() + at + 1));
  std::ofstream out(output, std::ios::binary);
  out << whole.substr(0, data + 5);
  for (int k = 0; k < copies; ++k) out << Renumbered(body, k * (highest + 1));
  out << "ENDSEC;\nEND-ISO-10303-21;\n";
  return out ? nullptr : "cannot write the repeated file of";
}

int Usage() {
  std::fputs("usage: open_bench [--scan-megabytes M] [--instances N] [--sample FILE] [--copies K] [--work DIR] [--keep]\n"
             "       open_bench --file FILE\n"
             "       and any of --rules-only --tokens-only --automaton-only --threads N\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long long scanMegabytes = 100, instances = 1000000;
  int copies = 1000;
  std::string sample = std::string(STEPNC_CORPUS) + "/grima_testBoxy.stp";
  std::string work = "/tmp";
  bool keep = false;
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--scan-megabytes") && hasValue) scanMegabytes = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--instances") && hasValue) instances = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--sample") && hasValue) sample = argv[++i];
    else if (!std::strcmp(argv[i], "--copies") && hasValue) copies = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--work") && hasValue) work = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--file") && hasValue) file = argv[++i];
    else if (!std::strcmp(argv[i], "--threads") && hasValue) g_threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--rules-only")) ScannerUseGeneralRulesOnly(true);
    else if (!std::strcmp(argv[i], "--tokens-only")) p21_SetScanFastPath(false);
    else if (!std::strcmp(argv[i], "--automaton-only")) p21_SetEvaluateFastPath(false);
    else return Usage();
  }
  RegisterTypes();
  RegisterEntities();
  if (!file.empty()) {
    // The open first: a child made after the first passes would inherit
    // the memory they left behind, and its figures would depend on them.
    ReportOpen("file", file);
    CompareScanWithWc(file);
    return 0;
  }
  const std::string stem = work + "/open_bench_" + std::to_string(getpid());
  auto remove = [&](const std::string& path) {
    if (keep) return;
    std::remove(path.c_str());
    std::remove((path + ".log").c_str());
  };

  if (scanMegabytes > 0) {
    const std::string path = stem + "_scan.stp";
    WriteStepFile(path.c_str(), StepFileSize{0, scanMegabytes * 1024 * 1024});
    CompareScanWithWc(path);
    remove(path);
  }
  if (instances > 0) {
    const std::string path = stem + "_generated.stp";
    WriteStepFile(path.c_str(), StepFileSize{instances, 0});
    ReportOpen("generated", path);
    remove(path);
  }
  if (copies > 0) {
    const std::string path = stem + "_repeated.stp";
    if (const char* failure = WriteRepeatedSample(sample, copies, path))
      std::printf("repeated_skipped 1 (%s %s)\n", failure, sample.c_str());
    else
      ReportOpen("repeated", path);
    remove(path);
  }
  return 0;
}
