// stepnc info: what a file holds, from its header and one scan of its data
// section, without loading any instance, so that it answers at once even
// for very large files.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/cli_util.h"
#include "cli/commands.h"
#include "part21/step_file.h"
#include "runtime/diagnostics.h"
#include "runtime/registry.h"
#include "viewer/instance_details.h"
#include "viewer/open_pipeline.h"

namespace {
const CommandHelp kHelp = {
    "stepnc info FILE",
    "Reads the header of FILE and scans its data section once, loading no\n"
    "instance and writing no log, and prints:\n"
    "\n"
    "  the header entities' attributes, decoded as 'stepnc show' does;\n"
    "  schema: whether FILE_SCHEMA names the compiled schema;\n"
    "  instances, references: how many, and the references to names that\n"
    "    FILE never defines;\n"
    "  scan reports: the errors and warnings of this reading (on stderr);\n"
    "  unknown keywords: instances of entities the schema does not have;\n"
    "  then the number of instances of each entity, most frequent first.\n"
    "\n"
    "Exit status 0 when FILE was scanned to its end, 1 when it could not be\n"
    "read or the scan stopped at an error.\n"};

// The characters that may start a string, a binary, a comment or a name.
struct SpecialTable {
  bool v[256] = {};
  // Runs at compile time for the constexpr table below, so looking up a byte costs one array
  // access and no set-up when the program starts.
  constexpr SpecialTable() {
    for (unsigned char c : {'\'', '"', '/', '#'}) v[c] = true;
  }
  bool operator[](unsigned char c) const { return v[c]; }
};
constexpr SpecialTable kSpecial{};

// Names that the bitmap holds: digits without a leading zero, up to this.
constexpr size_t kBitmapNames = size_t{1} << 27;

// Turns a name into its bitmap index, or returns false when it must be kept as a string. A leading
// zero is refused because 012 and 12 are different names but the same number. Nine digits always
// fit in size_t, yet may pass the limit: 134217728 is 2 to the 27th and is refused, 134217727 is
// the last one accepted.
bool NameNumber(std::string_view name, size_t* n) {
  if (name.empty() || name.size() > 9 || name[0] == '0') return false;
  size_t v = 0;
  const char* const last = name.data() + name.size();
  const auto [stop, error] = std::from_chars(name.data(), last, v);
  // from_chars stops at the first character that is not a digit, so a name such as 12a is told by
  // stop falling short of last.
  if (error != std::errc() || stop != last) return false;
  *n = v;
  return v < kBitmapNames;
}

const unsigned char* NextSpecial(const unsigned char* p, const unsigned char* end) {
  while (p < end && !kSpecial[*p]) ++p;
  return p;
}

// Counts the references (#name not followed by =) of the text read so far;
// strings, binaries and comments are passed over. Fed piece by piece.
class ReferenceCounter {
 public:
  // defined[n] tells whether name n is defined; names the bitmap cannot
  // hold are looked up in otherDefined.
  ReferenceCounter(const std::vector<bool>& defined, const std::unordered_set<std::string>& otherDefined)
      : defined_(defined), otherDefined_(otherDefined) {}

  // A small state machine whose state outlives the call, so a piece may end anywhere, even inside
  // a name, string or comment. If one piece ends in "#12" and the next begins with "34)", the
  // digits join to 1234. Each state that runs out of input returns with its state kept.
  void Feed(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
      switch (state_) {
        case kNormal:
          p = NextSpecial(p, end);
          if (p == end) return;
          if (*p == '\'') state_ = kString;
          else if (*p == '"') state_ = kBinary;
          else if (*p == '/') state_ = kSlash;
          else {
            // length_ is set to 0 here and stays 0 when no digit follows the #, which is how such
            // a # is later left uncounted.
            state_ = kName;
            length_ = 0;
            longName_.clear();
          }
          ++p;
          break;
        case kString:
        case kBinary: {
          const void* close = std::memchr(p, state_ == kString ? '\'' : '"', static_cast<size_t>(end - p));
          if (!close) return;
          p = static_cast<const unsigned char*>(close) + 1;
          state_ = kNormal;  // a doubled apostrophe closes and opens again
          break;
        }
        case kSlash:
          state_ = *p == '*' ? kComment : kNormal;
          if (state_ == kComment) ++p;
          break;
        case kComment: {
          const void* star = std::memchr(p, '*', static_cast<size_t>(end - p));
          if (!star) return;
          p = static_cast<const unsigned char*>(star) + 1;
          state_ = kCommentStar;
          break;
        }
        case kCommentStar:
          state_ = *p == '/' ? kNormal : *p == '*' ? kCommentStar : kComment;
          ++p;
          break;
        case kName:
          for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            // length_ counts all the digits, also those that went to longName_, so it can be
            // larger than the buffer.
            if (length_ < sizeof name_)
              name_[length_] = static_cast<char>(*p);
            else
              longName_ += static_cast<char>(*p);
            ++length_;
          }
          // Digits up to the end of a piece do not end the name, as more may follow in the next
          // piece.
          if (p == end) return;
          state_ = kAfterName;
          break;
        // White space may stand between a name and its equals sign: "#12 = " is a definition,
        // while "#12," or "#12)" is a reference.
        case kAfterName:
          while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
          if (p == end) return;
          if (*p != '=' && length_ != 0) Reference();
          state_ = kNormal;  // the character is read again there
          break;
      }
    }
  }

  long long references = 0;
  long long undefinedReferences = 0;
  // Distinct names, where undefinedReferences counts uses: three uses of an undefined #99 add 3
  // there and one entry here.
  std::unordered_set<std::string> undefinedNames;

 private:
  enum State { kNormal, kString, kBinary, kSlash, kComment, kCommentStar, kName, kAfterName };

  void Reference() {
    ++references;
    size_t n;
    const std::string_view name(name_, std::min(length_, sizeof name_));
    // The bitmap reaches only as far as the defined names made it grow, so a larger number is
    // undefined without a lookup. A name that runs on into longName_ has more than nine digits, so
    // it always takes the string lookup, which joins both parts.
    if (NameNumber(name, &n) ? n < defined_.size() && defined_[n]
                             : otherDefined_.count(std::string(name) + longName_) != 0)
      return;
    ++undefinedReferences;
    undefinedNames.insert(std::string(name) + longName_);
  }

  // Held by reference, not copied: the caller must fill both containers before the first Feed and
  // keep them alive as long as the counter.
  const std::vector<bool>& defined_;
  const std::unordered_set<std::string>& otherDefined_;
  State state_ = kNormal;
  // The digits of the name being read; those beyond the buffer go to
  // longName_, which sound files never need.
  char name_[32];
  size_t length_ = 0;
  std::string longName_;
};

// Changes only A to Z, so the result does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}


void AppendHeader(std::string& out, kvt_HeaderEntity& entity) {
  for (int i = 0; i < entity.AttributeCount(); ++i)
    out += std::string("  ") + entity.TypeName() + "." + entity.AttributeName(i) + ": " +
           DecodedValue(entity.Attribute(i)) + "\n";
}

std::string SchemaLine(const kvt_FileSchema& schema) {
  // The compiled schema answers to each of its names, in any letter case.
  std::vector<std::string> compiled;
  // SchemaName gives its names separated by white space; each becomes one entry to compare with.
  std::istringstream names(SchemaName());
  for (std::string word; names >> word;) compiled.push_back(Lower(word));
  std::string listed;
  for (const std::string& name : compiled) listed += (listed.empty() ? "" : ", ") + name;
  std::string line = "schema: ";
  int matched = 0, named = 0;
  for (int i = 0; i < schema.schema_identifiers.Count(); ++i) {
    const char* id = kvt_StringElement(schema.schema_identifiers, i);
    if (!id) continue;
    ++named;
    std::string word = Lower(id);
    // An identifier may carry an object identifier in braces after the name, so the text is cut at
    // the first space or brace: "config_control_design { 1 0 10303 }" leaves
    // config_control_design. Without either, the whole text remains.
    word = word.substr(0, word.find_first_of(" {"));
    if (std::find(compiled.begin(), compiled.end(), word) != compiled.end()) ++matched;
  }
  if (named == 0) return line + "FILE_SCHEMA names none; the compiled schema is " + listed + "\n";
  if (matched == named) return line + "compiled (" + listed + ")\n";
  return line + "FILE_SCHEMA names " + (matched ? "a schema" : "no schema") + " beyond the compiled " + listed +
         "; the file is read all the same\n";
}
}  // namespace

// Scans the file for its instances, reads its text a second time to count references, and builds
// the whole summary before printing it. The second pass needs the complete set of defined names,
// because a reference may come before the definition it points to.
int RunInfoCommand(int argc, char** argv) {
  const char* path = nullptr;
  ArgumentReader args(argc, argv);
  while (const char* arg = args.Next()) {
    if (args.IsOption() && IsHelpOption(arg)) {
      PrintCommandHelp(kHelp, stdout);
      return 0;
    }
    if (args.IsOption()) return UsageError(kHelp, "unknown option", arg);
    if (path) return UsageError(kHelp, "too many arguments");
    path = arg;
  }
  if (!path) return UsageError(kHelp, "missing FILE");
  if (!*path) return UsageError(kHelp, "empty FILE");

  // The reports of this reading are counted, then passed on to stderr; a
  // file that cannot be read is told in one line with its reason.
  std::ostringstream reports;
  // From here to the restoring of the old buffer, everything sent to std::cerr lands in reports.
  std::streambuf* previous = std::cerr.rdbuf(reports.rdbuf());
  // Lives to the end of the process, which main() ends without destroying it.
  static kvt_StepFile* reader = nullptr;
  bool complete = false;
  try {
    // reader is assigned only once the constructor has returned. Still null after the try block,
    // it means the file could not be opened; set but with complete false, that the header or the
    // scan failed, and what was read until then is still printed.
    reader = new kvt_StepFile(path);
    reader->ReadHeader();
    reader->ScanFile(StepNcDocument::DefaultOpenThreads());
    complete = true;
  } catch (const cct_GenericException&) {
  }
  std::cerr.rdbuf(previous);
  const std::string reportText = reports.str();
  // Counts by the text of the reports. The searched words begin with a line break, so the same
  // words in the middle of a line are not counted.
  auto occurrences = [&](const char* what) {
    long long n = 0;
    for (size_t at = reportText.find(what); at != std::string::npos; at = reportText.find(what, at + 1)) ++n;
    return n;
  };
  if (!reader) {
    // Taken before anything is printed. With 0 there is no reason to give, and the line ends after
    // the file name.
    const int reason = cct_LastInputError();
    std::fprintf(stderr, "stepnc: could not read \"%s\"%s%s\n", path, reason ? ": " : "",
                 reason ? std::strerror(reason) : "");
    return 1;
  }

  std::fputs(reportText.c_str(), stderr);
  if (!reportText.empty()) std::fputc('\n', stderr);

  std::string out = "file: " + std::string(path) + "\nheader:\n";
  AppendHeader(out, reader->fileDescription);
  AppendHeader(out, reader->fileName);
  AppendHeader(out, reader->fileSchema);
  out += SchemaLine(reader->fileSchema);

  // Entities by the identifier the scan recorded; the keywords of those the
  // schema lacks are read from their definitions.
  std::map<int, long long> byEntity;
  std::map<std::string, long long> unknown;
  std::vector<bool> defined;
  std::unordered_set<std::string> otherDefined;
  cct_Scope::Iterator it;
  reader->fileScope.Begin(it);
  long long instances = 0;
  while (const cct_ScopeEntry* entry = reader->fileScope.List(it)) {
    // Entries without a position are not counted as instances and stay out of both sets of defined
    // names, so references to them count as undefined.
    if (entry->filePosition == 0) continue;
    ++instances;
    size_t n;
    if (NameNumber(entry->name, &n)) {
      // Grows at least to n + 1, so that index n exists, and otherwise doubles, so that rising
      // names do not cause a resize each. From size 1000, name 1500 gives 2000 and name 5000 gives
      // 5001.
      if (n >= defined.size()) defined.resize(std::max(n + 1, defined.size() * 2));
      defined[n] = true;
    } else {
      otherDefined.insert(entry->name);
    }
    // Type 0 marks an instance whose entity the schema lacks. Only for these is the definition's
    // text read again, which keeps the loop quick for the rest.
    if (entry->typeID != 0) {
      ++byEntity[entry->typeID];
      continue;
    }
    const std::string keyword = DefinitionKeyword(ReadDefinitionText(*reader, *entry));
    ++unknown[keyword.empty() ? "(complex instance)" : keyword];
  }
  ReferenceCounter counter(defined, otherDefined);
  // The references are counted over the whole file, so reading goes back to its start.
  reader->Seek(0);
  do {
    counter.Feed(reader->BufferPos(), reader->BufferEnd());
    // Feed has used the whole buffer and keeps any unfinished name or string in its own state, so
    // everything can be marked as read before the refill.
    reader->Advance(static_cast<size_t>(reader->BufferEnd() - reader->BufferPos()));
  } while (reader->Refill());

  auto counted = [](long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // The number in brackets is that of different entities, not of instances: byEntity has one entry
  // per type.
  out += "instances: " + std::to_string(instances) + " (" + counted(static_cast<long long>(byEntity.size()), "entity", "entities");
  if (!unknown.empty()) out += ", " + counted(static_cast<long long>(unknown.size()), "unknown keyword", "unknown keywords");
  out += ")\nreferences: " + std::to_string(counter.references);
  if (counter.undefinedReferences == 0)
    out += " (none to undefined names)\n";
  else
    out += " (" + std::to_string(counter.undefinedReferences) + " to " +
           counted(static_cast<long long>(counter.undefinedNames.size()), "undefined name", "undefined names") + ")\n";
  out += "scan reports: " + std::to_string(occurrences("\nError: ")) + " errors, " +
         std::to_string(occurrences("\nWarning: ")) + " warnings" +
         (complete ? "" : "; the scan stopped at the first error") + "\n";
  std::vector<std::pair<long long, std::string>> rows;
  for (const auto& [id, count] : byEntity) {
    const char* name = EntityNameOf(id);
    rows.emplace_back(count, name ? name : "?");
  }
  auto table = [&](const char* title, std::vector<std::pair<long long, std::string>>& list) {
    // Highest count first; equal counts go by name, so the order is the same on every run.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    out += title;
    for (const auto& [count, name] : list) {
      std::string number = std::to_string(count);
      // Right-aligns counts in eight columns: 42 gets six spaces. Longer numbers are printed in
      // full, and the test keeps the unsigned subtraction from wrapping around for them.
      out += std::string(number.size() < 8 ? 8 - number.size() : 0, ' ') + number + "  " + name + "\n";
    }
  };
  if (!unknown.empty()) {
    std::vector<std::pair<long long, std::string>> keywords;
    for (const auto& [name, count] : unknown) keywords.emplace_back(count, name);
    table("unknown keywords:\n", keywords);
  }
  table("entities:\n", rows);
  std::fputs(out.c_str(), stdout);
  // Output is buffered, so a full disk or a closed pipe may show only at the flush; ferror also
  // catches a failure during fputs.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "stepnc: could not write the summary of \"%s\"\n", path);
    return 1;
  }
  // After a scan that stopped early the status is 1, even though a summary was printed.
  return complete ? 0 : 1;
}
