// The reader's first pass over a file, as the benchmarks time it.
#pragma once

#include <string>

#include "part21/step_file.h"
#include "runtime/diagnostics.h"

// Runs the first pass of the reader once; the number of names located, -1
// when the reader raised.
inline long long ScanOnce(const std::string& path) {
  try {
    kvt_StepFile reader(path.c_str());
    reader.ReadHeader();
    reader.ScanFile();
    return reader.fileScope.Count();
  } catch (const cct_GenericException&) {
    return -1;
  }
}
