#include "part21/step_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "part21/parser_actions.h"
#include "runtime/diagnostics.h"
#include "runtime/instance.h"
#include "runtime/types.h"
#include "runtime/writer.h"

kvt_StepFile::kvt_StepFile(const char* path, cct_OpenFunction open, cct_OpenFunction secondOpen)
    : cct_InputFile(path, open, secondOpen) {
  fileKind = 1;
  fileScope.loader = kvt_StepFileReadInstance;
  fileScope.loaderData = this;
  fileScope.SetNamingMode(2);
  fileScope.apart = this;
  // A file that ended inside a comment or a swallowed parameter list must
  // not leave that state to the next file.
  ResetScanner();
}

kvt_StepFile::kvt_StepFile(kvt_StepFile& over, SharedBytes shared) : cct_InputFile(over, shared), over_(&over) {
  fileKind = 1;
  scanComplete = 1;
  // Made on the thread that reads with it, whose scanner starts afresh.
  ResetScanner();
}

kvt_StepFile::~kvt_StepFile() {
  ClearPendingName();
  for (cct_Type* object : displaced_) delete object;
}

void kvt_StepFile::TakePendingName(char* text) {
  ClearPendingName();
  pendingName = text;
  pendingOwned_ = text != nullptr;
}

void kvt_StepFile::LendPendingName(const char* text) {
  if (text == pendingName) return;
  ClearPendingName();
  pendingName = const_cast<char*>(text);
}

void kvt_StepFile::ClearPendingName() {
  if (pendingOwned_) std::free(pendingName);
  pendingName = nullptr;
  pendingOwned_ = false;
}

int kvt_StepFile::Parse(int mode) {
  int previous = parseMode;
  parseMode = mode;
  cct_CurrentInputFile = this;
  int result = ParseUnit();
  parseMode = previous;
  return result;
}

int kvt_StepFile::ReadHeader() {
  Parse(cct_EVALUATE);
  CopyHeaderSummary();
  return 0;
}

void kvt_StepFile::CopyHeaderSummary() {
  char** summary = fileScope.headerSummary;
  std::free(summary[0]);
  summary[0] = cct_StrDup(fileName.name.GetString());
  std::free(summary[1]);
  summary[1] = cct_StrDup(fileName.time_stamp.GetString());
  if (const char* author = kvt_StringElement(fileName.author, 0)) {
    std::free(summary[3]);
    summary[3] = cct_StrDup(author);
  }
}

int kvt_StepFile::Scan(int mode, const char* name) {
  if (scanComplete) return 0;
  for (;;) {
    ClearPendingName();
    skippedRecord = false;
    Parse(mode);
    if (skippedRecord) continue;
    if (!pendingName) {
      scanComplete = 1;
      return 0;
    }
    // A later definition of a name simply overwrites the earlier one.
    cct_ScopeEntry* entry = fileScope.NameEntry(pendingName);
    if (entry->filePosition != 0 && cct_Diagnostics().Listening()) NoteDuplicate(entry);
    entry->filePosition = lastDefinition.offset;
    entry->line = lastDefinition.line;
    entry->typeID = lastDefinition.entityID;
    if (name && std::strcmp(pendingName, name) == 0) {
      // The scanner's text lasts only until its next token, and the name
      // stays pending after the return.
      LendPendingName(entry->name);
      return 1;
    }
  }
}

void kvt_StepFile::NoteDuplicate(const cct_ScopeEntry* entry) {
  const long lines[2] = {entry->line, lastDefinition.line};
  const int types[2] = {entry->typeID, lastDefinition.entityID};
  for (int i = 0; i < 2; ++i) {
    cct_DiagnosticRecord record;
    record.error = true;
    record.rule = "duplicate-name";
    record.line = lines[i];
    record.instanceName = entry->name;
    record.typeID = types[i];
    record.message = "#" + std::string(entry->name) + (i == 0 ? " is defined again in line " : " is already defined in line ") +
                     std::to_string(lines[1 - i]);
    cct_Diagnostics().Note(record);
  }
}

void kvt_StepFile::ScanFile() { Scan(cct_SCAN, nullptr); }

int kvt_StepFile::ScanFor(const char* name) { return Scan(cct_SEARCH, name); }

void kvt_StepFile::NameInReports(const cct_ScopeEntry* entry) {
  cct_DiagnosticContext& context = cct_Diagnostics().context;
  context.instanceName = entry->name;
  context.line = entry->line;
  context.typeID = entry->typeID;
  context.instance = nullptr;
  context.attribute = -1;
}

void kvt_StepFile::ReadApart(const cct_ScopeEntry* entry) {
  const cct_DiagnosticScope keep;
  NameInReports(entry);
  Seek(entry->filePosition);
  line = entry->line;
  resultInstance = nullptr;
  LendPendingName(entry->name);
  Parse(cct_EVALUATE);
}

namespace {

// Definitions are read in the parser's own mode whatever the caller's is;
// the caller's is back when the reading ends.
class ParserCompatibilityMode {
 public:
  ParserCompatibilityMode() : callers_(cct_CompatibilityMode()) { cct_SetCompatibilityMode(2); }
  ~ParserCompatibilityMode() { cct_SetCompatibilityMode(callers_); }
  ParserCompatibilityMode(const ParserCompatibilityMode&) = delete;
  ParserCompatibilityMode& operator=(const ParserCompatibilityMode&) = delete;

 private:
  const int callers_;
};

class ApartReader : public cct_ApartReader {
 public:
  explicit ApartReader(kvt_StepFile& over) : reader_(over, cct_InputFile::SharedBytes{}) {}
  ~ApartReader() override {
    // The thread ends after this: what its parser and scanner keep goes
    // back while its pool still takes it.
    p21_ReleaseThreadState();
    ResetScanner();
  }
  void Read(cct_ScopeEntry* entry, cct_LoadedApart& result) override {
    {
      const ParserCompatibilityMode parserMode;
      try {
        reader_.ReadApart(entry);
        result.instance = reader_.resultInstance;
      } catch (...) {
        result.declined = true;
      }
      reader_.resultInstance = nullptr;
      reader_.ClearPendingName();
    }
    if (!result.instance || result.instance->TypeKind() != cct_KIND_INSTANCE) result.declined = true;
    // The walk's next load would start where this one left the scanner.
    if (ScannerStartState() != cct_StartState::NORMAL || ScannerDepth() != 0) {
      result.declined = true;
      ResetScanner();
    }
    if (!result.declined) reader_.SettleApart(entry, result.instance);
  }

 private:
  kvt_StepFile reader_;
};

}  // namespace

bool kvt_StepFile::ReadsApartAsTheWalk() {
  return !over_ && MappedWhole() && cct_ModificationTracking() && ScannerStartState() == cct_StartState::NORMAL &&
         ScannerDepth() == 0;
}

std::unique_ptr<cct_ApartReader> kvt_StepFile::NewApartReader() {
  try {
    return std::make_unique<ApartReader>(*this);
  } catch (...) {
    return nullptr;
  }
}

void kvt_StepFile::SettleApart(cct_ScopeEntry* entry, cct_Instance* instance) {
  const cct_DiagnosticScope keep;
  NameInReports(entry);
  const ParserCompatibilityMode parserMode;
  // Bound to its entry as registration binds it, so that it names itself
  // in its reports and reads as registered to the definitions that refer
  // to it; what EvaluateAt does after the parse.
  instance->ScopeEntry(entry);
  instance->TestAllSet();
}

void kvt_StepFile::FinishApart(cct_ScopeEntry* entry, cct_LoadedApart& result) {
  cct_Diagnostics().HandOn(result.reports);
  // What the definition's registration does to an entry that holds nothing;
  // a read its crew has put in the entry holds it no more.
  if (result.instance) entry->instance = result.instance;
  resultInstance = static_cast<cct_Instance*>(entry->instance);
}

cct_Instance* kvt_StepFile::EvaluateAt(cct_ScopeEntry* entry) {
  // Reports made while this instance loads, and while it is checked, name it.
  const cct_DiagnosticScope keep;
  NameInReports(entry);
  Seek(entry->filePosition);
  line = entry->line;
  // Registering under the entry's own text finds the entry at once.
  LendPendingName(entry->name);
  Parse(cct_EVALUATE);
  if (resultInstance && resultInstance->TypeKind() == cct_KIND_INSTANCE) resultInstance->TestAllSet();
  // Registering a new instance hands the old one to the scope; a definition
  // that yields none leaves the old one in the entry, and only this reader
  // can still free it.
  cct_Type* left = entry->instance;
  entry->instance = resultInstance;
  if (left && left != resultInstance) displaced_.push_back(left);
  return resultInstance;
}

cct_Instance* kvt_StepFile::FindInstance(const char* name) {
  // A load would run the parser inside the running parse and leave it the
  // position, the pending name and the values of the nested one.
  if (cct_ParseGuard::RefusesLoad(name, "(kvtfile)kvt_StepFile::FindInstance()")) return nullptr;
  const ParserCompatibilityMode parserMode;
  cct_Instance* result = nullptr;
  cct_ScopeEntry* entry = fileScope.Lookup(name, 0);
  if (entry && entry->filePosition != 0) {
    SaveFilePosition();
    result = EvaluateAt(entry);
    RestoreFilePosition();
  } else if (ScanFor(name)) {
    // The definition just found stands where the scan stopped, so nothing
    // needs to be saved.
    result = EvaluateAt(fileScope.NameEntry(name));
  }
  return result;
}

cct_Instance* kvt_StepFileReadInstance(const char* name, void* data) {
  if (!name) {
    cct_Diagnostics().Begin(cct_NULL_PARAMETER).Text("(kvtfile)kvt_StepFileReadInstance() : Parameter aliasname");
    return nullptr;
  }
  auto* reader = static_cast<kvt_StepFile*>(data);
  if (!reader) return nullptr;
  cct_Instance* instance = reader->FindInstance(name);
  if (!instance) {
    cct_DiagnosticStream& report = cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Location(reader);
    if (report.Listening()) {
      // A name that is defined has failed to load, and the definition is
      // where that happened; another is not defined at all.
      const cct_ScopeEntry* entry = reader->fileScope.Lookup(name, 0);
      if (entry && entry->filePosition != 0)
        report.About(entry->name, entry->line, entry->typeID).Found("", name);
      else
        report.Rule("undefined-ref").Found("", name);
    }
    report.Text(" --- can not find instance '") << name << "'.";
    return nullptr;
  }
  if (instance->TypeKind() != cct_KIND_INSTANCE) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Location(reader).Text(" --- instance '")
        << name << "' is corrupted.";
    cct_GenericException().Raise();
  }
  return instance;
}

void kvt_StepFile::WriteP21(std::ostream& os) { WriteP21(os, 0, 0); }

void kvt_StepFile::WriteP21(std::ostream& os, int sorted, int renumber) {
  cct_Put(os, "ISO-10303-21;\nHEADER;\n");
  for (const kvt_HeaderEntity* entity : {static_cast<const kvt_HeaderEntity*>(&fileDescription),
                                         static_cast<const kvt_HeaderEntity*>(&fileName),
                                         static_cast<const kvt_HeaderEntity*>(&fileSchema)}) {
    entity->WriteP21Record(os);
    cct_Put(os, ";\n", 2);
    // Three lines: their flush costs nothing, where one per instance line
    // would be a write call for each.
    os.flush();
  }
  cct_Put(os, "ENDSEC;\nDATA;\n");
  fileScope.WriteP21(os, sorted, renumber);
}
