// The one process-wide report stream of the reading runtime and its two
// exception classes.
//
// A report is Begin(code), optionally Location(file), then Text(...) and
// further ordinary stream output on the returned stream. It starts with a
// line end and never ends with one: the next report's Begin supplies it.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

class cct_InputFile;
class cct_Instance;

// Message classes: n is a warning, 256 + n the error with the same text.
// Any other code continues the current report without a prefix.
enum cct_MessageClass {
  cct_PROGRAM_BUG = 1,
  cct_NAME_IN_USE = 2,
  cct_COMPATIBILITY_FAILED = 3,
  cct_READ_ON_MEMORY_VECTOR = 4,
  cct_INDEX_OUT_OF_BOUNDS = 5,
  cct_VIRTUAL_UNDEFINED = 6,
  cct_IO_ERROR = 7,
  cct_READING_STEP = 8,
  cct_READING_KORVANT = 9,
  cct_NULL_PARAMETER = 10,
  cct_INVALID_ENUM = 11,
  cct_UNSET_NON_OPTIONAL = 12,
  cct_NULL_THIS = 13,
  cct_AGGREGATE_CANNOT_HANDLE = 14,
  cct_MESSAGE = 15,
  cct_UNIMPLEMENTED = 16,
  cct_ALIGNMENT = 17,
  cct_AGGREGATE_OVERFLOW = 18,
  cct_BOUNDS_VIOLATED = 19,
  cct_CORRECTNESS_FAILED = 20,
  cct_WRONG_FORMAT = 21,
};
constexpr int cct_ERROR = 256;  // add to a class to make it an error

// The 21 class texts, indexed by n; entry 0 is the empty text.
extern const char* const cct_MessageTexts[22];

// What the reading is busy with, set cheaply by the code that loads and
// checks instances so that a report can say where it arose. Only stores:
// the texts are read when a report is recorded, never otherwise.
struct cct_DiagnosticContext {
  const char* instanceName = nullptr;  // the instance being loaded or checked
  long line = 0;                       // the line of its definition
  int typeID = 0;                      // its entity as the scan found it
  const cct_Instance* instance = nullptr;  // its object while its attributes are handled
  int attribute = -1;                  // the attribute being filled or checked
};

// One finished report, as a listener receives it. The texts are valid only
// during the call.
struct cct_DiagnosticRecord {
  int code = 0;                 // n for a warning, 256 + n for an error, 0 for a note
  const char* rule = nullptr;   // a finer name given by the reporting code, or none
  bool error = false;           // else a warning (or, with code 0, information)
  long line = 0;                // of the instance definition or token; 0 unknown
  long column = 0;              // of the token; 0 unknown
  const char* instanceName = nullptr;
  int typeID = 0;
  const char* entity = nullptr;      // the loaded instance's entity, when known
  const char* attribute = nullptr;
  std::string expected, found;
  std::string message;          // the report's text after its prefix and location
};

class cct_DiagnosticListener {
 public:
  virtual ~cct_DiagnosticListener() = default;
  virtual void Receive(const cct_DiagnosticRecord& record) = 0;
};

// The reports made while one instance loaded on a thread apart from the
// log: the log's bytes and the records a listener would have received, to
// be handed on in the walk's order.
struct cct_KeptReports {
  std::string bytes;
  std::vector<cct_DiagnosticRecord> records;
  // Text written outside any report, which would run on into whatever
  // report was open in the log: such a load must be made in the walk.
  bool loose = false;
  // Nothing kept: no report and no record.
  bool Empty() const { return bytes.empty() && records.empty(); }
};

class cct_DiagnosticStream {
 public:
  cct_DiagnosticStream();
  // A stream into original, as a loading thread's reports are kept.
  explicit cct_DiagnosticStream(std::ostream& original);
  // Closes the open report, then writes the kept bytes to the log as they
  // stand and gives the listener the kept records, as if made here.
  void HandOn(const cct_KeptReports& kept);
  std::ostream& Original() { return *original_; }

  cct_DiagnosticStream& Begin(int code);
  cct_DiagnosticStream& Location(const cct_InputFile* file);
  std::ostream& Text(const char* text);

  // The stream the reports go to: the process's standard error stream. The
  // open pipeline redirects that stream itself, never this target.
  std::ostream& Target() { return *target_; }

  // With a listener every report still goes to the target byte for byte and
  // is also handed to the listener once it is finished: at the next Begin
  // with a class, or at EndReport. Null removes the listener.
  void SetListener(cct_DiagnosticListener* listener);
  bool Listening() const { return listener_ != nullptr; }
  // Hands the report being written to the listener, if any; writes nothing.
  void EndReport();
  // Details of the report being written, for the listener only; without a
  // listener they cost one test.
  cct_DiagnosticStream& Rule(const char* rule) {
    if (listener_) pending_.rule = rule;
    return *this;
  }
  cct_DiagnosticStream& Position(long line, long column) {
    if (listener_) {
      pending_.line = line;
      pending_.column = column;
      positioned_ = true;
    }
    return *this;
  }
  cct_DiagnosticStream& Found(const std::string& expected, const std::string& found) {
    if (listener_) {
      pending_.expected = expected;
      pending_.found = found;
    }
    return *this;
  }
  // The instance the report is about when it is not the one being read.
  cct_DiagnosticStream& About(const char* instanceName, long line, int typeID) {
    if (listener_) {
      pending_.instanceName = instanceName;
      pending_.line = line;
      pending_.typeID = typeID;
      pending_.entity = nullptr;
      pending_.attribute = nullptr;
      positioned_ = true;
    }
    return *this;
  }
  // A finding that the log does not carry: straight to the listener.
  void Note(cct_DiagnosticRecord& record);

  cct_DiagnosticContext context;

 private:
  class Recorder : public std::streambuf {
   public:
    std::ostream* forward = nullptr;  // written through its buffer of the moment
    std::string text;
    bool recording = false;

   protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
  };

  void FillFromContext(cct_DiagnosticRecord& record);

  std::ostream* target_;
  std::ostream* original_;
  cct_DiagnosticListener* listener_ = nullptr;
  Recorder recorder_;
  std::ostream recorderStream_{&recorder_};
  cct_DiagnosticRecord pending_;
  bool open_ = false;
  bool positioned_ = false;
  bool located_ = false;
  long locationLine_ = 0;
};

// Keeps the context of the caller and gives it back on leaving, also when
// the reading raises.
class cct_DiagnosticScope {
 public:
  cct_DiagnosticScope();
  ~cct_DiagnosticScope();
  cct_DiagnosticScope(const cct_DiagnosticScope&) = delete;
  cct_DiagnosticScope& operator=(const cct_DiagnosticScope&) = delete;

 private:
  cct_DiagnosticContext saved_;
};

// The process-wide stream, ready before main() runs.
// The calling thread's stream: the log's, unless the thread keeps its
// reports (cct_KeepingDiagnostics).
cct_DiagnosticStream& cct_Diagnostics();

// The reports of a thread that loads instances apart, kept for each
// instance in turn. Made on the thread that owns the log, so that the kept
// text takes the log's formatting; installed on the loading thread.
class cct_KeepingDiagnostics {
 public:
  explicit cct_KeepingDiagnostics(cct_DiagnosticStream& log);
  ~cct_KeepingDiagnostics();
  cct_KeepingDiagnostics(const cct_KeepingDiagnostics&) = delete;
  cct_KeepingDiagnostics& operator=(const cct_KeepingDiagnostics&) = delete;
  // From now on the calling thread's reports are kept here, until
  // Uninstall on the same thread.
  void Install();
  void Uninstall();
  // Closes the open report into the reports kept so far, and keeps the
  // next ones in kept (none: dropped).
  void KeepInto(cct_KeptReports* kept);

 private:
  class Sink : public std::streambuf {
   public:
    cct_KeptReports* kept = nullptr;

   protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
  };
  class Keeper : public cct_DiagnosticListener {
   public:
    cct_KeptReports* kept = nullptr;
    void Receive(const cct_DiagnosticRecord& record) override;
  };
  Sink sink_;
  std::ostream out_{&sink_};
  Keeper keeper_;
  cct_DiagnosticStream stream_;
};

// Unclassified reports: the given texts separated by one blank, then the
// number unless it is 0; no prefix, no line end.
void ReportTexts(long number, const char* t1, const char* t2 = nullptr,
                 const char* t3 = nullptr, const char* t4 = nullptr,
                 const char* t5 = nullptr);

constexpr int cct_PARSE_MESSAGE_BUG = 15;
// Kind 15 is an internal consistency failure; the number is unused.
void ReportParseMessage(int kind, const char* text, long number);

class cct_GenericException {
 public:
  virtual ~cct_GenericException() = default;
  [[noreturn]] virtual void Raise() const { throw *this; }
};

class cct_NullPointerDereferenceException : public cct_GenericException {
 public:
  [[noreturn]] void Raise() const override { throw *this; }
};
