// stepnc refs: the instances that refer to one instance, through which
// attribute, and where they are defined.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_instances.h"
#include "cli/cli_open.h"
#include "cli/cli_util.h"
#include "cli/commands.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/instance_details.h"
#include "viewer/reference_index.h"

namespace {
const CommandHelp kHelp = {
    "stepnc refs [--log LOG] FILE #ID",
    "Opens FILE as 'stepnc open' does, log included, and lists every\n"
    "instance that refers to #ID, one reference per line, in the order the\n"
    "file defines them:\n"
    "\n"
    "  line 31: #31=machining_workingstep.its_secplane\n"
    "\n"
    "A name that FILE refers to but never defines has its referrers listed\n"
    "too. Nothing is printed when no instance refers to #ID. #ID may be\n"
    "written without the #. Exit status 0 when the references were listed,\n"
    "1 when the file could not be opened or neither defines nor refers to #ID.\n"
    "\n"
    "  --log LOG   write the log to LOG instead of FILE.log\n"};
}  // namespace

int RunRefsCommand(int argc, char** argv) {
  FileArguments a;
  // A negative status means that the arguments were read and the command goes on; any other value
  // is the exit status to return.
  if (int status = ReadFileArguments(argc, argv, kHelp, true, &a); status >= 0) return status;
  if (a.names.size() > 1) return UsageError(kHelp, "too many arguments");
  const char* path = a.path;
  // Reading the first name without a test relies on ReadFileArguments having returned a status
  // already when no name was given.
  const std::string& name = a.names[0];

  // Lives to the end of the process, which main() ends without destroying it.
  static StepNcDocument document;
  if (!OpenForCommand(document, path, a.logPath, false)) return 1;
  // An entry can exist for a name that is only referred to, with no instance behind it. The entry
  // therefore serves just as the key for the index and its instance is not touched.
  const cct_ScopeEntry* target = document.m_pFileScope->Lookup(name.c_str(), 0);
  if (!target) {
    std::fprintf(stderr, "stepnc: \"%s\" neither defines nor refers to #%s\n", path, name.c_str());
    return 1;
  }
  // The index is built from the file's scope, so it has to come after the file has been opened.
  const ReferenceIndex index(*document.m_pFileScope);
  std::string out;
  for (const ReferenceFrom& from : index.ReferencesTo(target)) {
    // The cast has no kind test: it relies on the source of a reference being an entry with an
    // instance behind it, since the reference sits in one of that instance's attributes.
    const auto* source = static_cast<const cct_Instance*>(from.source->instance);
    const char* attribute = source->AttributeName(from.attribute);
    out += "line " + std::to_string(from.source->line) + ": " + ReferenceText(from.source) + "." +
           (attribute ? attribute : "?") + "\n";
  }
  std::cerr.flush();
  std::fputs(out.c_str(), stdout);
  // Output may stay in the buffer until it is flushed, so a failed write is looked for only after
  // the flush and then changes the exit status to 1.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "stepnc: could not write the references of \"%s\"\n", path);
    return 1;
  }
  return 0;
}
