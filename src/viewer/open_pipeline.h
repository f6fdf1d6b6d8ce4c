// Opening one exchange file without any windowing layer: the log file
// beside the input, every report of the runtime sent into it while the file
// is read, and a closing banner that says whether the open succeeded.
//
//   part.stp  ->  part.stp.log:  header, the reports, then the banner
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class kvt_StepFile;
class cct_FileScope;
class LogFileBuffer;

// Why an open failed, for callers that show it to a user.
enum class StepNcOpenFailure {
  kNone,
  kNoPath,           // null or empty path: nothing written
  kNoPlaceForLog,    // the input names a stream or device (/dev/stdin): no log beside it
  kLogNotCreated,    // the log cannot be created; nothing read
  kLogInUse,         // another open of the same file is writing the log
  kInputUnreadable,  // the input cannot be opened or read; the log says so
  kReading,          // reading raised (a syntax error...); the log says why
  kLogIncomplete,    // everything read, but the log could not be written to its end
};

// Told how far an open has come, on the thread that runs the open, and
// asked each time whether to go on. Loading reports every few thousand
// instances, so an answer comes soon after it is asked for; the scan itself
// runs through without asking.
class OpenProgress {
 public:
  enum Phase { kScanning, kLoading };
  virtual ~OpenProgress() = default;
  // done and total count the instances loaded and to load (0 while scanning).
  // False cancels the open: it then fails, its log saying why.
  virtual bool Continue(Phase phase, int64_t done, int64_t total) = 0;
};

class StepNcDocument {
 public:
  StepNcDocument();
  ~StepNcDocument();
  StepNcDocument(const StepNcDocument&) = delete;
  StepNcDocument& operator=(const StepNcDocument&) = delete;

  // Sets m_strLogPath to path + ".log" (or to the path chosen with
  // ChooseLogPath) and writes the header there, the file created anew and
  // kept open and locked for the rest of the open, so that a second open of
  // the same file at the same time is refused before it touches the log.
  // False, with the failure set, when that cannot be done.
  bool WriteLogHeader(const char* path);

  // Writes the log of the next opens to logPath instead of beside the
  // input; an empty path goes back to the log beside the input.
  void ChooseLogPath(std::string logPath) { m_strChosenLogPath = std::move(logPath); }

  // Reads the file with every report going to its log; true when opened.
  // Afterwards the standard error stream points at the stream chosen with
  // SetStreamAfterOpen, the standard output stream unless chosen otherwise.
  bool OpenStepNcFile(const char* path);

  // A driver whose standard output carries only results keeps its reports
  // after the open on its own standard error stream by passing that
  // stream's buffer here before the open. Null restores the default.
  void SetStreamAfterOpen(std::streambuf* target) { m_pStreamAfterOpen = target; }

  // How many threads load the instances after the scan; 0 (the default)
  // takes DefaultOpenThreads(). The log and every result are the same for
  // any number.
  void SetThreads(int threads) { m_nThreads = threads; }
  // The cores the process may run on, at most 16, unless the environment's
  // STEPNC_THREADS names a count from 1.
  static int DefaultOpenThreads();

  // Not owned; null (the default) opens without asking anyone.
  void SetProgress(OpenProgress* progress) { m_pProgress = progress; }
  // True after an open that its progress cancelled.
  bool WasCancelled() const { return m_bCancelled; }
  // A checker that decides itself where the log goes (one stream for many
  // files, nowhere) passes that buffer here: the whole log, header and
  // banner included, is written into it and no log file is made. Null goes
  // back to the log file.
  void SetLogTarget(std::streambuf* target) { m_pLogTarget = target; }

  std::string m_strLogPath;
  kvt_StepFile* m_pReader = nullptr;  // owned; kept also after a failed open
  cct_FileScope* m_pFileScope = nullptr;  // the reader's scope, set only on success

  // What made the last open fail, and in words for its user: the system's
  // reason ("No such file or directory"), or what went wrong with the log
  // ("can't create log file \"a.stp.log\": Permission denied"). The text is
  // empty after a success and where the log alone tells why (kReading).
  StepNcOpenFailure m_failure = StepNcOpenFailure::kNone;
  std::string m_strFailure;
  // Whether the last open left a log at m_strLogPath that can be shown.
  bool m_bLogWritten = false;

 private:
  // The guarded reading sequence; raises whatever the reader raises.
  void ReadWholeFile(const char* path);
  void Fail(StepNcOpenFailure failure, std::string text);

  // Raises OpenCancelled when the progress asks to stop.
  void ReportProgress(OpenProgress::Phase phase, int64_t done, int64_t total);

  std::streambuf* m_pStreamAfterOpen = nullptr;
  std::string m_strChosenLogPath;
  std::unique_ptr<LogFileBuffer> m_pLog;  // open from the header to the banner
  OpenProgress* m_pProgress = nullptr;
  int m_nThreads = 0;
  bool m_bCancelled = false;
  std::streambuf* m_pLogTarget = nullptr;
};

// The texts of the log's frame, exactly as written.
std::string LogHeaderText(const char* path);
std::string LogBannerText(const char* path, bool opened);
// The line a cancelled open leaves in its log before the failure banner.
extern const char* const kOpenCancelledText;
