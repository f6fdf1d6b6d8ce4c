// stepnc show: instances as the file defines them, each attribute with its
// declared type and its value decoded.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_instances.h"
#include "cli/cli_open.h"
#include "cli/cli_util.h"
#include "cli/commands.h"
#include "part21/step_file.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/instance_details.h"

namespace {
const CommandHelp kHelp = {
    "stepnc show [--log LOG] FILE #ID...",
    "Opens FILE as 'stepnc open' does, log included, and shows each instance\n"
    "named: its line and definition as the file writes it, then one line per\n"
    "attribute with its name, its declared type and its value decoded:\n"
    "\n"
    "  line 8: #7=MILLING_TOOL_BODY(#8,2,.RIGHT.,.T.,$);\n"
    "    its_tool_body_type    #tool_body_type  #8=cutting_component\n"
    "    hand_of_cut           hand             .RIGHT.\n"
    "\n"
    "Values: numbers, true/false/unknown, .LITERAL. for enumerations,\n"
    "'text' for strings with their escapes decoded to UTF-8, #ID=entity for\n"
    "references, TYPE(value) for a select's member, (a, b) for aggregates,\n"
    "$ when unset. #ID may be written without the # (a shell reads an\n"
    "unquoted #12 as a comment). Exit status 0 when every instance was\n"
    "shown, 1 when the file could not be opened or an instance is missing.\n"
    "\n"
    "  --log LOG   write the log to LOG instead of FILE.log\n"};

// Fills text up to width and adds two blanks, so the next column starts at width + 2: with width
// 18, hand_of_cut (11 characters) gets 9 blanks and ends at 20. Sizes are in bytes, so a
// multi-byte character counts more than once.
std::string Padded(const std::string& text, size_t width) {
  // Without this test the unsigned subtraction would wrap round for a text longer than width + 2.
  return text.size() >= width ? text + "  " : text + std::string(width + 2 - text.size(), ' ');
}

// False when the instance could not be shown.
bool ShowInstance(kvt_StepFile& reader, const cct_ScopeEntry& entry, std::string& out) {
  const std::string definition = ReadDefinitionText(reader, entry);
  // Appended before the check below, so an instance whose values cannot be read still has its
  // definition in the output.
  out += "line " + std::to_string(entry.line) + ": #" + entry.name + "=" + definition + "\n";
  // The cast further down holds only for cct_KIND_INSTANCE; a null instance or another kind stops
  // here, and the caller turns the false into exit status 1.
  if (!entry.instance || entry.instance->TypeKind() != cct_KIND_INSTANCE) {
    std::fprintf(stderr, "stepnc: #%s: the schema has no entity for its keyword; its values are not read\n",
                 entry.name);
    return false;
  }
  const std::vector<AttributeDetail> details =
      DescribeAttributes(*static_cast<const cct_Instance*>(entry.instance), definition);
  // The widths are measured over this instance's attributes before a line is built, so columns
  // line up within one instance but not from one to the next.
  size_t nameWidth = 0, typeWidth = 0;
  for (const AttributeDetail& d : details) {
    nameWidth = std::max(nameWidth, d.name.size());
    typeWidth = std::max(typeWidth, d.type.size());
  }
  for (const AttributeDetail& d : details) out += "  " + Padded(d.name, nameWidth) + Padded(d.type, typeWidth) + d.value + "\n";
  return true;
}
}  // namespace

int RunShowCommand(int argc, char** argv) {
  FileArguments a;
  // A status from 0 up ends the command at once; a negative one lets it go on.
  if (int status = ReadFileArguments(argc, argv, kHelp, true, &a); status >= 0) return status;
  const char* path = a.path;

  // Lives to the end of the process, which main() ends without destroying it.
  static StepNcDocument document;
  if (!OpenForCommand(document, path, a.logPath, false)) return 1;
  int status = 0;
  std::string out;
  // A missing name does not stop the rest, and no later success resets status: one missing out of
  // three gives two shown and exit status 1.
  for (const std::string& name : a.names) {
    const cct_ScopeEntry* entry = DefinedEntry(document.m_pFileScope, name);
    if (!entry) {
      std::fprintf(stderr, "stepnc: \"%s\" defines no instance #%s\n", path, name.c_str());
      status = 1;
      continue;
    }
    // out stays empty until an instance has been added, so the blank line falls only between
    // instances.
    if (!out.empty()) out += "\n";
    if (!ShowInstance(*document.m_pReader, *entry, out)) status = 1;
  }
  std::cerr.flush();
  std::fputs(out.c_str(), stdout);
  // Buffered text may fail to be written only at the flush; ferror also catches a failure of the
  // fputs above, whose result is not tested.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "stepnc: could not write the instances of \"%s\"\n", path);
    return 1;
  }
  return status;
}
