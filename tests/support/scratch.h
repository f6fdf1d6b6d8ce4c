// Test helpers: files in a private temporary directory and a capture of
// everything the diagnostic stream writes.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/stepnc-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Writes the bytes exactly (NUL bytes and CR included); returns the path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::string path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Points the standard error stream, and with it every report, at a string
// for the life of the object.
class CapturedReports {
 public:
  CapturedReports() : saved_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CapturedReports() { std::cerr.rdbuf(saved_); }
  CapturedReports(const CapturedReports&) = delete;
  CapturedReports& operator=(const CapturedReports&) = delete;
  std::string Text() const { return text_.str(); }
  void Clear() { text_.str(""); }
  // What was reported since the last Take, which starts afresh.
  std::string Take() {
    std::string text = Text();
    Clear();
    return text;
  }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
};
