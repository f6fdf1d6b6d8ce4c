#include "viewer/open_pipeline.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "part21/step_file.h"
#include "runtime/diagnostics.h"
#include "runtime/scope.h"

namespace {

const std::string& Separator() {
  static const std::string separator = " \\\\" + std::string(70, '*');
  return separator;
}

// While the log receives the reports, the standard error stream writes into
// it; unit buffering would flush the file after every piece of a report.
class Redirection {
 public:
  Redirection(std::ostream& stream, std::streambuf* target)
      : stream_(stream), saved_(stream.rdbuf(target)), flags_(stream.flags()) {
    stream_.unsetf(std::ios::unitbuf);
    stream_.clear();
  }
  void Finish(std::streambuf* target) {
    stream_.flush();
    stream_.rdbuf(target);
    stream_.flags(flags_);
    stream_.clear();
    finished_ = true;
  }
  ~Redirection() {
    if (!finished_) Finish(saved_);
  }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* saved_;
  std::ios::fmtflags flags_;
  bool finished_ = false;
};

// Standard input, a process substitution and a device have their names in
// /dev or /proc, where a log beside them would either fail or land among
// the system's devices.
bool NamesAStream(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return false;  // creating the log then tells why
  const std::string resolved = real;
  std::free(real);
  for (const std::string top : {"/dev", "/proc"})
    if (resolved == top || resolved.starts_with(top + "/")) return true;
  return false;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Thrown through the reader's frames only by the progress check, which runs
// between whole loads, so nothing is left half done.
struct OpenCancelled {};

}  // namespace

const char* const kOpenCancelledText = "\nThe open was cancelled by the user.";

// The log file of one open. It is created without truncation, locked, and
// only then emptied, so a second open of the same file while this one runs
// fails without touching it. Writes go through a buffer of our own that
// keeps the system's reason for the first write that fails and drops
// everything after it, so the log ends cut off rather than with a hole.
class LogFileBuffer : public std::streambuf {
 public:
  LogFileBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  ~LogFileBuffer() override { Close(); }
  LogFileBuffer(const LogFileBuffer&) = delete;
  LogFileBuffer& operator=(const LogFileBuffer&) = delete;

  // 0, or the reason why the log cannot be used; EWOULDBLOCK when another
  // open holds it.
  int Open(const std::string& path) {
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return errno;
    int locked;
    do {
      locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // A file system without locks still gets its log.
    if (locked != 0 && errno == EWOULDBLOCK) return Abandon(EWOULDBLOCK);
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) return Abandon(errno);
    return 0;
  }

  // Writes what is buffered and closes the file, which releases the lock;
  // the reason for the first write that failed, or 0.
  int Close() {
    if (fd_ < 0) return error_;
    Drain();
    if (::close(fd_) != 0 && !error_ && errno != EINTR) error_ = errno;
    fd_ = -1;
    return error_;
  }

 protected:
  int_type overflow(int_type c) override {
    Drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    Drain();
    return 0;
  }

 private:
  int Abandon(int reason) {
    ::close(fd_);
    fd_ = -1;
    return reason;
  }

  // Output after a failure is dropped, and nothing tells the streams: the
  // reports of the open go on, and the failure is told once it ends.
  void Drain() {
    const char* from = pbase();
    const char* const to = pptr();
    while (!error_ && fd_ >= 0 && from < to) {
      const ssize_t n = ::write(fd_, from, static_cast<size_t>(to - from));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        break;
      }
      from += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
  }

  int fd_ = -1;
  int error_ = 0;
  char buffer_[1 << 16];
};

std::string LogHeaderText(const char* path) {
  std::string text = "\n";
  text += Separator() + "\n";
  text += " \\\\ Log-File to store warnings and errors generated by the Varnik-StepParser\n";
  text += " \\\\ NCFile: \"" + std::string(path) + "\"\n";
  text += Separator() + "\n";
  text += "\n";
  return text;
}

std::string LogBannerText(const char* path, bool opened) {
  std::string text = "\n\n\n" + Separator() + "\n";
  if (opened)
    text += " \\\\ StepNC-File \"" + std::string(path) + "\" is open";
  else
    text += " \\\\ ERROR! StepNC-File \"" + std::string(path) + "\" could not be opened";
  text += "\n" + Separator() + "\n\n";
  return text;
}

StepNcDocument::StepNcDocument() = default;

StepNcDocument::~StepNcDocument() { delete m_pReader; }

void StepNcDocument::Fail(StepNcOpenFailure failure, std::string text) {
  m_failure = failure;
  m_strFailure = std::move(text);
}

bool StepNcDocument::WriteLogHeader(const char* path) {
  m_pLog.reset();
  m_bLogWritten = false;
  m_strLogPath = m_strChosenLogPath.empty() ? std::string(path) + ".log" : m_strChosenLogPath;
  if (m_strChosenLogPath.empty() && NamesAStream(path)) {
    Fail(StepNcOpenFailure::kNoPlaceForLog, "it names a stream or a device, with no directory to hold its log");
    return false;
  }
  // Only a log chosen by the caller can be the input itself, and creating
  // it would empty the file before it is read.
  struct stat input, existing;
  if (!m_strChosenLogPath.empty() && ::stat(path, &input) == 0 && ::stat(m_strLogPath.c_str(), &existing) == 0 &&
      input.st_dev == existing.st_dev && input.st_ino == existing.st_ino) {
    Fail(StepNcOpenFailure::kLogNotCreated, "the log " + Quoted(m_strLogPath) + " would overwrite the input");
    return false;
  }
  auto log = std::make_unique<LogFileBuffer>();
  if (const int reason = log->Open(m_strLogPath)) {
    if (reason == EWOULDBLOCK)
      Fail(StepNcOpenFailure::kLogInUse, "the log " + Quoted(m_strLogPath) + " is being written by another open");
    else
      Fail(StepNcOpenFailure::kLogNotCreated,
           "can't create log file " + Quoted(m_strLogPath) + ": " + std::strerror(reason));
    return false;
  }
  const std::string header = LogHeaderText(path);
  log->sputn(header.data(), static_cast<std::streamsize>(header.size()));
  log->pubsync();
  m_pLog = std::move(log);
  m_bLogWritten = true;
  return true;
}

bool StepNcDocument::OpenStepNcFile(const char* path) {
  m_pFileScope = nullptr;
  m_bCancelled = false;
  Fail(StepNcOpenFailure::kNone, "");
  if (!path || !*path) {
    Fail(StepNcOpenFailure::kNoPath, "");
    return false;
  }
  std::streambuf* afterOpen = m_pStreamAfterOpen ? m_pStreamAfterOpen : std::cout.rdbuf();

  std::streambuf* log = m_pLogTarget;
  if (log) {
    m_strLogPath.clear();
    m_bLogWritten = false;
    const std::string header = LogHeaderText(path);
    log->sputn(header.data(), static_cast<std::streamsize>(header.size()));
  } else {
    // Without a log every report of the open would be lost, so the open
    // does not start at all.
    if (!WriteLogHeader(path)) return false;
    log = m_pLog.get();
  }

  Redirection redirection(std::cerr, log);
  bool opened = false;
  try {
    ReadWholeFile(path);
    opened = true;
  } catch (const OpenCancelled&) {
    m_bCancelled = true;
    // The words are no part of the report the walk made last.
    cct_Diagnostics().EndReport();
    cct_Diagnostics().Text(kOpenCancelledText);
  } catch (...) {
    opened = false;
  }
  // The banner is no part of the last report.
  cct_Diagnostics().EndReport();
  cct_Diagnostics().Text(LogBannerText(path, opened).c_str());
  redirection.Finish(afterOpen);
  const int logError = m_pLog ? m_pLog->Close() : 0;
  m_pLog.reset();
  if (logError) {
    // A log cut short must not pass for the account of the file.
    Fail(StepNcOpenFailure::kLogIncomplete,
         std::string("the log could not be written completely: ") + std::strerror(logError));
    return false;
  }
  if (!opened) {
    if (m_pReader)
      Fail(StepNcOpenFailure::kReading, "");
    else
      Fail(StepNcOpenFailure::kInputUnreadable, cct_LastInputError() ? std::strerror(cct_LastInputError()) : "");
    return false;
  }
  m_pFileScope = &m_pReader->fileScope;
  return true;
}

void StepNcDocument::ReadWholeFile(const char* path) {
  delete m_pReader;
  m_pReader = nullptr;
  m_pReader = new kvt_StepFile(path);
  m_pReader->ReadHeader();
  ReportProgress(OpenProgress::kScanning, 0, 0);
  const int threads = m_nThreads > 0 ? m_nThreads : DefaultOpenThreads();
  m_pReader->ScanFile(threads);
  m_pReader->fileScope.LoadEveryInstance(
      [this](int64_t done, int64_t total) { ReportProgress(OpenProgress::kLoading, done, total); }, threads);
}

int StepNcDocument::DefaultOpenThreads() {
  if (const char* chosen = std::getenv("STEPNC_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(chosen, &end, 10);
    if (end != chosen && *end == '\0' && n >= 1 && n <= 64) return static_cast<int>(n);
  }
  // The cores this process may run on: a run pinned to one core loads on
  // one thread.
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  if (cores < 1) return 1;
  return static_cast<int>(cores < 16 ? cores : 16);
}

void StepNcDocument::ReportProgress(OpenProgress::Phase phase, int64_t done, int64_t total) {
  if (m_pProgress && !m_pProgress->Continue(phase, done, total)) throw OpenCancelled();
}
