// What every fuzz target shares: the input written to a file of the
// process's own (the reader opens files by path), reports sent nowhere, and
// the schema registries filled once.
//
// Each process keeps one directory under $TMPDIR (or /tmp) and rewrites the
// same input file in it for every run; the directory goes when the process
// exits normally. Nothing is ever written beside the sources.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "schema/schema.h"

namespace fuzz {

// A stream buffer that takes every character and keeps none: the runtime's
// reports cost their formatting but fill neither a terminal nor a disk.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

inline NullBuffer& Discard() {
  static NullBuffer buffer;
  return buffer;
}

// Reports go nowhere for the rest of the process (the fuzzer's own output
// uses stdio on fd 2 and is not affected).
inline void SilenceReports() {
  std::cerr.rdbuf(&Discard());
  std::cout.rdbuf(&Discard());
}

class ScratchFile {
 public:
  ScratchFile() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/stepnc-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      std::perror("stepnc fuzz: mkdtemp");
      std::abort();
    }
    dir_ = pattern;
    path_ = dir_ + "/input.stp";
  }
  ~ScratchFile() {
    Remove();
    ::rmdir(dir_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Writes prefix, the bytes and suffix as the whole file; returns its path.
  const char* Write(const uint8_t* data, size_t size, std::string_view suffix = {}) {
    return Write({}, data, size, suffix);
  }
  const char* Write(std::string_view prefix, const uint8_t* data, size_t size, std::string_view suffix = {}) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !WriteAll(fd, prefix.data(), prefix.size()) || !WriteAll(fd, data, size) ||
        !WriteAll(fd, suffix.data(), suffix.size()) || ::close(fd) != 0) {
      std::perror("stepnc fuzz: writing the input");
      std::abort();
    }
    return path_.c_str();
  }
  // The input and its log, should a run have left them.
  void Remove() const {
    ::unlink(path_.c_str());
    ::unlink((path_ + ".log").c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  static bool WriteAll(int fd, const void* bytes, size_t n) {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0) {
      ssize_t done = ::write(fd, p, n);
      if (done < 0) return false;
      p += done;
      n -= static_cast<size_t>(done);
    }
    return true;
  }
  std::string dir_;
  std::string path_;
};

// A read window of 1 to 64 bytes chosen by the input itself, so that a run
// is repeated exactly: with it every token of a small input meets a
// window's end somewhere, as the tokens of files beyond the default window
// do. Readings under it must agree with readings under the default.
inline size_t SmallWindow(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return 1 + h % 64;
}

// Reports go nowhere, and the registries that reading a file needs are
// filled: the set-up of every target that reads more than tokens.
inline void SetUpReading() {
  SilenceReports();
  RegisterTypes();
  RegisterEntities();
}

// Two ways of reading the same input must leave the same trace; when they
// do not, both are shown and the run ends as a crash would.
inline void MustAgree(const char* what, const std::string& one, const std::string& other) {
  if (one == other) return;
  std::fprintf(stderr, "stepnc fuzz: %s\n--- one way:%s\n--- the other:%s\n", what, one.c_str(), other.c_str());
  std::abort();
}

// One per process, destroyed at exit.
inline ScratchFile& Scratch() {
  static ScratchFile file;
  return file;
}

}  // namespace fuzz
