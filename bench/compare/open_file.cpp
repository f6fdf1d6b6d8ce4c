// Times our whole open of one file in-process, apart from the tear-down that
// follows it: what the viewer does when a document is opened (scan, load and
// check every instance, log written) is one figure, freeing every instance
// when the document is closed is another. run.sh sets the open beside
// OpenCASCADE's ReadFile and web-ifc's OpenModel, which are timed the same
// way inside their processes.
//
// Output, one line each:
//   open_opened <1 when the file was opened, 0 when not>
//   open_instances <names in the file scope>
//   open_seconds <wall time of OpenStepNcFile>
//   open_teardown_seconds <wall time of destroying the document>
// Exit status 0 when opened, 1 when not, 2 usage. The log goes to FILE.log.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

#include "runtime/scope.h"
#include "schema/schema.h"
#include "viewer/open_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: open_file FILE\n");
        return 2;
    }
    RegisterTypes();
    RegisterEntities();

    auto document = std::make_unique<StepNcDocument>();
    // Standard output carries the figures; reports after the open stay on stderr.
    document->SetStreamAfterOpen(std::cerr.rdbuf());
    auto start = Clock::now();
    const bool opened = document->OpenStepNcFile(argv[1]);
    const double open = SecondsSince(start);
    const long long instances = document->m_pFileScope ? document->m_pFileScope->Count() : 0;

    start = Clock::now();
    document.reset();
    const double teardown = SecondsSince(start);

    std::printf("open_opened %d\n", opened ? 1 : 0);
    std::printf("open_instances %lld\n", instances);
    std::printf("open_seconds %.3f\n", open);
    std::printf("open_teardown_seconds %.3f\n", teardown);
    return opened ? 0 : 1;
}
