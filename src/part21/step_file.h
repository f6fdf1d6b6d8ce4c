// The exchange-file reader: one open ISO 10303-21 file, read lazily.
//
//   #12=PROJECT('p1',#13,...);
//       ^ the scan records this position for name 12; the instance is
//         evaluated only when somebody asks the file scope for it.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "part21/header_entities.h"
#include "part21/scanner.h"
#include "runtime/input_file.h"
#include "runtime/scope.h"

class kvt_StepFile : public cct_InputFile, private cct_ApartSource {
 public:
  // Raises cct_GenericException when the file cannot be opened.
  explicit kvt_StepFile(const char* path, cct_OpenFunction open = nullptr,
                        cct_OpenFunction secondOpen = nullptr);
  // A reader of over's bytes for another thread, whose names are over's:
  // references and registrations go to over's scope.
  kvt_StepFile(kvt_StepFile& over, SharedBytes);
  ~kvt_StepFile() override;

  // The scope that holds this reader's names.
  cct_FileScope& NamesScope() { return over_ ? over_->fileScope : fileScope; }
  // The parse of a definition as EvaluateAt makes it, on a thread apart:
  // the instance stays unregistered in resultInstance, the entry as it was.
  void ReadApart(const cct_ScopeEntry* entry);
  // What EvaluateAt does after the parse, for an instance read apart: bound
  // to its entry, which goes on holding nothing, and tested.
  void SettleApart(cct_ScopeEntry* entry, cct_Instance* instance);

  // Runs one parse call in the given mode on this file.
  int Parse(int mode);
  // Reads the header section into the three header entities; always 0.
  int ReadHeader();
  // Records where every instance of the data section is defined.
  void ScanFile() override;
  // The same, the data section's stretches read on up to threads threads
  // at once; what is recorded, and reported, is the same.
  void ScanFile(int threads);
  // The smallest data section read in stretches side by side; 0 restores
  // the default. Only tests set it small, so that small files meet every
  // way stretches join.
  static void SetLeastScannedApart(int64_t bytes);
  // Scans on until the definition of name has been recorded (1) or the data
  // section has ended without it (0).
  int ScanFor(const char* name);
  // One unit of the data section read in mode: a definition located (its
  // name pending), a record without a name (reported and passed over), or
  // the section's end.
  enum class ScannedUnit { kDefinition, kSkipped, kEnd };
  ScannedUnit ScanUnit(int mode);
  cct_Instance* FindInstance(const char* name);
  cct_Instance* EvaluateAt(cct_ScopeEntry* entry);

  // The whole file in exchange-file form: the header entities as read,
  // then the scope's instances, unsorted and under their own names.
  void WriteP21(std::ostream& os) override;
  // The same with the instances in the order of their names' numbers
  // (sorted) and names that are not plain numbers numbered anew
  // (renumber). Loads every instance it writes; reports go to the
  // diagnostic stream, and a failed stream shows in os's state.
  void WriteP21(std::ostream& os, int sorted, int renumber);

  // The name of the instance being defined (scan) or evaluated, or none.
  // Set and cleared only through the three operations below.
  void TakePendingName(char* text);  // takes a malloc'ed text
  // Points at a text that outlives its use as the pending name: the scope's
  // own copy of a name, or the scanner's until its next token.
  void LendPendingName(const char* text);
  void ClearPendingName();

  kvt_FileDescription fileDescription;
  kvt_FileName fileName;
  kvt_FileSchema fileSchema;
  char* pendingName = nullptr;
  DefinitionPosition lastDefinition = {0, 0, 0};
  cct_Instance* resultInstance = nullptr;
  // Set by a scan call that met a record without an instance name: it has
  // been reported, and the scan goes on behind it.
  bool skippedRecord = false;

  // Records the definition of name that lastDefinition tells of.
  cct_ScopeEntry* Locate(const char* name);

 private:
  int Scan(int mode, const char* name);
  // Reads stretches of the data section from start on, side by side, and
  // records what they found as far as they join up; the reader then stands
  // where the scan goes on.
  void ScanApart(int64_t stretches, int64_t start);
  // Tells a listener of the diagnostics of both definitions of a name.
  void NoteDuplicate(const cct_ScopeEntry* entry);
  void CopyHeaderSummary();

  bool ReadsApartAsTheWalk() override;
  std::unique_ptr<cct_ApartReader> NewApartReader() override;
  void FinishApart(cct_ScopeEntry* entry, cct_LoadedApart& result) override;
  // Reports of the definition's loading name it, as EvaluateAt's do.
  static void NameInReports(const cct_ScopeEntry* entry);

  kvt_StepFile* over_ = nullptr;
  // Objects that a second evaluation of a name, yielding nothing, pushed
  // out of their entry.
  std::vector<cct_Type*> displaced_;
  bool pendingOwned_ = false;
};

// The loader of the file scope: the instance named name of the reader.
cct_Instance* kvt_StepFileReadInstance(const char* name, void* reader);
