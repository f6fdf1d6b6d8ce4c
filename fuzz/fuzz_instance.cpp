// Fuzz target: one parse unit of the data section, the evaluation of one
// instance as the scope's loader runs it. The input is the definition's
// right-hand side and whatever follows it:
//
//   #1=  + input      e.g.  CHANNEL('c');\n#2=...
//
// Name 1 is loaded through the file scope, checked, written out, and the
// instances it refers to are found further on in the input as a lazy read
// finds them. What is written out must read back as itself. The evaluation's quick path for plain records must give the
// same instance, reports and reading state as the parser alone reading
// the input a few bytes at a time; a difference aborts the run, as a crash
// would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "part21/parser_actions.h"
#include "runtime/input_file.h"
#include "part21/step_file.h"
#include "runtime/diagnostics.h"
#include "runtime/instance.h"
#include "runtime/scope.h"

namespace {

constexpr char kPrefix[] = "#1=";

// The trace of loading name 1: reports, the instance as written, the
// reading state. written gets the instance as written alone.
std::string Evaluate(const char* path, bool quick, std::string* written = nullptr) {
  std::ostringstream trace;
  std::streambuf* saved = std::cerr.rdbuf(trace.rdbuf());
  p21_SetEvaluateFastPath(quick);
  try {
    kvt_StepFile reader(path);
    cct_ScopeEntry* entry = reader.fileScope.NameEntry("1");
    entry->filePosition = sizeof kPrefix - 1;
    entry->line = 1;
    try {
      cct_Instance* instance = reader.fileScope.Instance("1", 1);
      trace << "\nloaded: ";
      if (instance) {
        if (instance->IsRegistered()) {
          std::ostringstream text;
          instance->WriteP21Instance(text);
          trace << text.str();
          if (written) *written = text.str();
        }
        instance->Release();
      }
    } catch (const cct_GenericException&) {
      trace << "\nraised";
    }
    // Characters given back count as not yet read.
    trace << "\nline=" << reader.line << " at=" << reader.Tell() - reader.unputCount
          << (reader.inputEnded ? " ended" : "") << " lists=" << p21_CounterDepth();
  } catch (const cct_GenericException&) {
    trace << "\nnot opened";
  }
  p21_SetEvaluateFastPath(true);
  std::cerr.rdbuf(saved);
  return trace.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SetUpReading();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::Scratch().Write(kPrefix, data, size);
  std::string written;
  const std::string quick = Evaluate(path, true, &written);
  cct_InputFile::SetReadWindow(fuzz::SmallWindow(data, size));
  const std::string parsed = Evaluate(path, false);
  cct_InputFile::SetReadWindow(0);
  fuzz::MustAgree("the quick evaluation differs from the parser's in small windows", quick, parsed);
  // What is written reads back as itself, where the instance was read
  // without a report: what a report mends, such as a list element that
  // could not be taken or the rest of an unterminated string, need not
  // survive a second reading.
  if (!written.empty() && quick.starts_with("\nloaded: " + written)) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(written.data());
    path = fuzz::Scratch().Write(bytes, written.size());
    std::string again;
    Evaluate(path, true, &again);
    fuzz::MustAgree("the instance written out reads back otherwise", written, again);
  }
  fuzz::Scratch().Remove();
  return 0;
}
