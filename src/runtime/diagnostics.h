// The one process-wide report stream of the reading runtime and its two
// exception classes.
//
// A report is Begin(code), optionally Location(file), then Text(...) and
// further ordinary stream output on the returned stream. It starts with a
// line end and never ends with one: the next report's Begin supplies it.
#pragma once

#include <ostream>

class cct_InputFile;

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

class cct_DiagnosticStream {
 public:
  cct_DiagnosticStream();

  cct_DiagnosticStream& Begin(int code);
  cct_DiagnosticStream& Location(const cct_InputFile* file);
  std::ostream& Text(const char* text);

  // The stream the reports go to: the process's standard error stream. The
  // open pipeline redirects that stream itself, never this target.
  std::ostream& Target() { return *target_; }

 private:
  std::ostream* target_;
};

// The process-wide stream, ready before main() runs.
cct_DiagnosticStream& cct_Diagnostics();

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
