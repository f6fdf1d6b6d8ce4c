#include "runtime/diagnostics.h"

#include <cstdlib>
#include <iostream>

#include "runtime/input_file.h"

const char* const cct_MessageTexts[22] = {
    "",
    "Program bug",
    "Name of instance is already in use",
    "TestCompatibility() failed",
    "Read request on memory vector",
    "Requested read operation on index out of bounds",
    "Virtual function undefined for this object's class",
    "Input/Output error",
    "While reading STEP file",
    "While reading KORVANT file",
    "Function called with NULL in parameter",
    "Invalid assignment to EnumType",
    "Unset non OPTIONAL attribute",
    "Function called with this == NULL",
    "AggregateType can not handle",
    "Message",
    "Unimplemented function called",
    "Alignment error while writing to memory vector",
    "AggregateType overflow --- ignoring new entry",
    "Aggregate bounds are violated",
    "Correctness test failed ",
    "Wrong data format. ",
};

cct_DiagnosticStream::cct_DiagnosticStream() : target_(&std::cerr) {}

cct_DiagnosticStream& cct_DiagnosticStream::Begin(int code) {
  long n = std::labs(static_cast<long>(code));
  if (n >= cct_ERROR + 1 && n <= cct_ERROR + 21)
    *target_ << "\nError: " << cct_MessageTexts[n - cct_ERROR] << ": ";
  else if (n >= 1 && n <= 21)
    *target_ << "\nWarning: " << cct_MessageTexts[n] << ": ";
  return *this;
}

cct_DiagnosticStream& cct_DiagnosticStream::Location(const cct_InputFile* file) {
  if (file)
    *target_ << '"' << (file->path ? file->path : "") << "\", line " << file->line << ":  ";
  return *this;
}

std::ostream& cct_DiagnosticStream::Text(const char* text) {
  if (text) *target_ << text;
  return *target_;
}

cct_DiagnosticStream& cct_Diagnostics() {
  // std::cerr is constructed before any static object that includes
  // <iostream>, and this object lives until exit.
  static cct_DiagnosticStream stream;
  return stream;
}

void ReportTexts(long number, const char* t1, const char* t2, const char* t3,
                 const char* t4, const char* t5) {
  std::ostream& os = cct_Diagnostics().Target();
  if (t1) os << t1;
  for (const char* t : {t2, t3, t4, t5})
    if (t) os << ' ' << t;
  if (number != 0) os << number;
}

void ReportParseMessage(int kind, const char* text, long) {
  if (kind == cct_PARSE_MESSAGE_BUG)
    cct_Diagnostics().Target() << "BUG! There is a bug detected in/by function "
                               << (text ? text : "") << ".\n";
}
