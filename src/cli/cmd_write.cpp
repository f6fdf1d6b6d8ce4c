// stepnc write: opens a file as 'stepnc open' does and writes what was read
// back in exchange-file form, to a file or to standard output.
//
// A file is never written in place: the text goes to a temporary file
// beside it, which replaces the file only once it is complete, so that a
// failed or interrupted write leaves the old file as it was (and writing a
// file over itself works, the input having been read before).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli_open.h"
#include "cli/cli_util.h"
#include "cli/commands.h"
#include "part21/step_file.h"
#include "runtime/diagnostics.h"
#include "viewer/open_pipeline.h"

namespace {
const CommandHelp kHelp = {
    "stepnc write [--log LOG] [-o OUT] [--sorted] [--renumber] FILE",
    "Opens FILE as 'stepnc open' does, log included, and writes what was read\n"
    "as an exchange file to OUT, or to standard output without -o (or with\n"
    "-o -). An existing OUT is replaced only once the new text is complete.\n"
    "\n"
    "  --log LOG   write the log to LOG instead of FILE.log\n"
    "  -o OUT      write to OUT instead of standard output\n"
    "  --sorted    write the instances in the order of their numbers\n"
    "  --renumber  give names that are not plain numbers new numbers\n"
    "\n"
    "Reports of the writing go to standard error. Exit status 0 when written,\n"
    "1 when FILE could not be opened or the output not written.\n"};

// One buffered stream over a file descriptor; remembers the first failure.
class DescriptorOutput : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd), buffer_(1 << 20) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  int Failure() const { return failure_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain() {
    const char* p = pbase();
    while (p < pptr() && !failure_) {
      ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
      if (n > 0)
        p += n;
      else if (n < 0 && errno != EINTR)
        failure_ = errno;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return !failure_;
  }

  int fd_;
  int failure_ = 0;
  std::vector<char> buffer_;
};

// Passes the reports on to another stream and remembers whether the last
// one is still open: a report does not end its own line.
class ReportForwarder : public std::streambuf {
 public:
  explicit ReportForwarder(std::streambuf* target) : target_(target) {}
  bool LineOpen() const { return last_ != '\0' && last_ != '\n'; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    last_ = traits_type::to_char_type(c);
    return target_->sputc(last_);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > 0) last_ = s[n - 1];
    return target_->sputn(s, n);
  }
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
  char last_ = '\0';
};

// Writes the reader's file to fd; 0 or the errno of the failure.
int WriteTo(kvt_StepFile& reader, int fd, bool sorted, bool renumber) {
  DescriptorOutput output(fd);
  std::ostream os(&output);
  reader.WriteP21(os, sorted, renumber);
  os.flush();
  if (output.Failure()) return output.Failure();
  return os ? 0 : EIO;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes to a temporary file in OUT's directory and renames it to OUT; 0
// or the errno of the failure, which leaves OUT as it was.
int WriteReplacing(kvt_StepFile& reader, const std::string& out, bool sorted, bool renumber) {
  std::string base = out.substr(out.rfind('/') == std::string::npos ? 0 : out.rfind('/') + 1);
  std::string pattern = DirectoryOf(out) + "/." + base + ".XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  // The new file gets the old one's permissions, or those a new file gets.
  struct stat old;
  mode_t mode;
  if (stat(out.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int failure = 0;
  try {
    failure = WriteTo(reader, fd, sorted, renumber);
  } catch (const cct_GenericException&) {
    failure = EIO;
  }
  if (!failure && fchmod(fd, mode) != 0) failure = errno;
  if (!failure && fsync(fd) != 0) failure = errno;
  if (close(fd) != 0 && !failure) failure = errno;
  if (!failure && std::rename(temporary.data(), out.c_str()) != 0) failure = errno;
  if (failure) unlink(temporary.data());
  return failure;
}
}  // namespace

int RunWriteCommand(int argc, char** argv) {
  const char* path = nullptr;
  const char* logPath = nullptr;
  const char* out = nullptr;
  bool sorted = false, renumber = false;
  ArgumentReader args(argc, argv);
  while (const char* arg = args.Next()) {
    if (args.IsOption() && IsHelpOption(arg)) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    const char* value = nullptr;
    if (args.TakeValue("--log", &logPath)) {
      if (!logPath || !*logPath) return UsageError(kHelp, "missing LOG after --log");
    } else if (args.TakeValue("-o", &value)) {
      if (out) return UsageError(kHelp, "more than one -o");
      if (!value || !*value) return UsageError(kHelp, "missing OUT after -o");
      out = value;
    } else if (args.IsOption() && std::strcmp(arg, "--sorted") == 0) {
      sorted = true;
    } else if (args.IsOption() && std::strcmp(arg, "--renumber") == 0) {
      renumber = true;
    } else if (args.IsOption()) {
      return UsageError(kHelp, "unknown option", arg);
    } else if (path) {
      return UsageError(kHelp, "too many arguments");
    } else {
      path = arg;
    }
  }
  if (!path) return UsageError(kHelp, "missing FILE");
  if (!*path) return UsageError(kHelp, "empty FILE");
  if (out && std::strcmp(out, "-") == 0) out = nullptr;

  // Lives to the end of the process, which main() ends without destroying
  // it: freeing every instance one by one would take a good part of the open.
  static StepNcDocument document;
  if (!OpenForCommand(document, path, logPath, false)) return 1;
  // Standard output may carry the written file: the writing's reports go
  // to stderr, each closed before the last line.
  static ReportForwarder reports(std::cerr.rdbuf());
  std::cerr.rdbuf(&reports);
  int failure = 0;
  if (out) {
    failure = WriteReplacing(*document.m_pReader, out, sorted, renumber);
  } else {
    try {
      failure = WriteTo(*document.m_pReader, STDOUT_FILENO, sorted, renumber);
    } catch (const cct_GenericException&) {
      failure = EIO;
    }
  }
  if (reports.LineOpen()) std::cerr << '\n';
  std::cerr.flush();
  if (failure) {
    if (out)
      std::fprintf(stderr, "stepnc: could not write \"%s\": %s\n", out, std::strerror(failure));
    else
      std::fprintf(stderr, "stepnc: could not write standard output: %s\n", std::strerror(failure));
    return 1;
  }
  if (out) std::fprintf(stderr, "Wrote \"%s\"; log: \"%s\"\n", out, document.m_strLogPath.c_str());
  return 0;
}
