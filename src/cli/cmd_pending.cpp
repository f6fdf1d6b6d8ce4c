// Stand-ins for the sub-commands whose own files are not part of the build
// yet: a command's own file, once built in, takes precedence over the weak
// stand-in here.
#include <cstdio>

#include "cli/commands.h"

namespace {
int NotAvailable(const char* name) {
  std::fprintf(stderr, "stepnc: the command '%s' is not available in this build\n", name);
  return 1;
}
}  // namespace

__attribute__((weak)) int RunTreeCommand(int, char**) { return NotAvailable("tree"); }
