// Fuzz target: one parse unit of the header section, as the reader's
// ReadHeader reads it from the start of a file, header entities and the
// scope's summary of them included.
#include <cstdint>

#include "fuzz_support.h"
#include "part21/step_file.h"
#include "runtime/diagnostics.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A header entity's typed parameters are made through the registries.
  fuzz::SetUpReading();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = fuzz::Scratch().Write(data, size);
  try {
    kvt_StepFile reader(path);
    try {
      reader.ReadHeader();
    } catch (const cct_GenericException&) {
    }
  } catch (const cct_GenericException&) {
  }
  fuzz::Scratch().Remove();
  return 0;
}
