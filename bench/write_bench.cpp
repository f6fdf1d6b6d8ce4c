// write_bench: writing a loaded file back in exchange-file form, the way
// `stepnc write` does it, timed apart from the open.
//
//   write_bench [--instances N] [--runs R] [--work DIR] [--keep]
//
// Generates N instances (1000000 by default) with gen_stepfile's writer,
// opens the file through the open pipeline (every instance loaded, log
// written), then writes it R times (5 by default) in each of three ways:
// unsorted into a stream that only counts the bytes (the writer's own
// cost), unsorted into a file through one std::ofstream, and sorted into
// a file. Prints the best time of each, megabytes of output per second,
// and the resident memory before and after the writes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "part21/step_file.h"
#include "schema/schema.h"
#include "stepfile_writer.h"
#include "viewer/open_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes every byte into one small buffer over and over: what is left is
// the writer's own work.
class CountingBuffer : public std::streambuf {
 public:
  CountingBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  long long Bytes() { return counted_ + (pptr() - pbase()); }

 protected:
  int_type overflow(int_type c) override {
    counted_ += pptr() - pbase();
    setp(buffer_, buffer_ + sizeof buffer_);
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

 private:
  char buffer_[1 << 16];
  long long counted_ = 0;
};

struct Figures {
  double seconds = 1e30;
  long long bytes = 0;
};

void Print(const char* label, const Figures& f) {
  std::printf("%s_bytes %lld\n", label, f.bytes);
  std::printf("%s_seconds %.3f\n", label, f.seconds);
  std::printf("%s_megabytes_per_second %.0f (target: at least 150)\n", label, f.bytes / 1e6 / f.seconds);
}

int Usage() {
  std::fputs("usage: write_bench [--instances N] [--runs R] [--work DIR] [--keep]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long long instances = 1000000;
  int runs = 5;
  std::string work = "/tmp";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--instances") && hasValue) instances = std::atoll(argv[++i]);
    else if (!std::strcmp(argv[i], "--runs") && hasValue) runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--work") && hasValue) work = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else return Usage();
  }
  RegisterTypes();
  RegisterEntities();
  const std::string stem = work + "/write_bench_" + std::to_string(getpid());
  const std::string input = stem + ".stp", output = stem + "_written.stp";
  if (WriteStepFile(input.c_str(), StepFileSize{instances, 0}) < 0) {
    std::fprintf(stderr, "write_bench: cannot write %s\n", input.c_str());
    return 1;
  }
  auto* document = new StepNcDocument;  // left to the end of the process
  document->SetStreamAfterOpen(std::cerr.rdbuf());
  auto start = Clock::now();
  if (!document->OpenStepNcFile(input.c_str())) {
    std::fprintf(stderr, "write_bench: cannot open %s\n", input.c_str());
    return 1;
  }
  std::printf("instances %lld\n", static_cast<long long>(document->m_pFileScope->Count()));
  std::printf("open_seconds %.3f\n", Seconds(start));
  kvt_StepFile& reader = *document->m_pReader;
  const long long rssBefore = StatusBytes("VmRSS:");

  Figures counted, unsorted, sorted;
  std::vector<char> fileBuffer(1 << 20);
  for (int run = 0; run < runs; ++run) {
    {
      CountingBuffer buffer;
      std::ostream os(&buffer);
      start = Clock::now();
      reader.WriteP21(os, 0, 0);
      counted.seconds = std::min(counted.seconds, Seconds(start));
      counted.bytes = buffer.Bytes();
    }
    for (Figures* f : {&unsorted, &sorted}) {
      start = Clock::now();
      {
        std::ofstream os;
        os.rdbuf()->pubsetbuf(fileBuffer.data(), static_cast<std::streamsize>(fileBuffer.size()));
        os.open(output, std::ios::binary | std::ios::trunc);
        reader.WriteP21(os, f == &sorted, 0);
        if (!os) std::fprintf(stderr, "write_bench: writing %s failed\n", output.c_str());
      }
      f->seconds = std::min(f->seconds, Seconds(start));
      std::ifstream in(output, std::ios::binary | std::ios::ate);
      f->bytes = static_cast<long long>(in.tellg());
    }
  }
  Print("write_counted", counted);
  Print("write_file", unsorted);
  Print("write_sorted_file", sorted);
  std::printf("rss_before_writing_mib %.1f\n", rssBefore / 1048576.0);
  std::printf("rss_after_writing_mib %.1f\n", StatusBytes("VmRSS:") / 1048576.0);
  std::printf("peak_rss_mib %.1f\n", StatusBytes("VmHWM:") / 1048576.0);
  if (!keep) {
    std::remove(input.c_str());
    std::remove((input + ".log").c_str());
    std::remove(output.c_str());
  }
  std::fflush(stdout);
  std::_Exit(0);
}
