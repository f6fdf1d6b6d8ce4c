// Times the first pass of our reader alone: header read and ScanFile over the
// data section, which records a position for every instance name and builds
// no values. run.sh sets it beside `wc -l` on the same file.
//
// Output, one line each:
//   scan_names <names located>
//   scan_seconds <wall time of reader construction, ReadHeader and ScanFile>
// Exit status 0 when the scan ran to the end, 1 when the reader raised, 2 usage.
// The reader's own reports go to the standard error stream.

#include <chrono>
#include <cstdio>
#include <memory>

#include "part21/step_file.h"
#include "runtime/diagnostics.h"
#include "runtime/scope.h"
#include "schema/schema.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: scan_file FILE\n");
        return 2;
    }
    // The scan asks the entity registry for each keyword's identifier.
    RegisterTypes();
    RegisterEntities();

    std::unique_ptr<kvt_StepFile> reader;
    const auto start = std::chrono::steady_clock::now();
    try {
        reader = std::make_unique<kvt_StepFile>(argv[1]);
        reader->ReadHeader();
        reader->ScanFile();
    } catch (const cct_GenericException&) {
        std::fprintf(stderr, "scan_file: the reader gave up on %s\n", argv[1]);
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("scan_names %lld\n", static_cast<long long>(reader->fileScope.Count()));
    std::printf("scan_seconds %.3f\n", elapsed.count());
    return 0;
}
