// Checking one exchange file as a linter does: the file is opened as the
// viewer opens it, its log written as always, and every report of the
// reading comes back as a finding with a stable rule, a line and the
// instance it concerns; checks that the log does not make add their own.
//
//   FileCheck result = CheckFile("part.stp", nullptr);
//   for (const CheckFinding& f : result.findings) ...  // in line order
#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class CheckSeverity : uint8_t { kError, kWarning, kNote };

// A finding as it is made and handed to FileCheck::Add, every text its own.
struct CheckFindingDraft {
  CheckSeverity severity = CheckSeverity::kError;
  // The report's class and number for a report of the log ("E1" is error
  // class 1, "W12" warning class 12), or the name of the finer rule.
  std::string rule;
  std::string logClass;  // "E1", "W12" when the log carries it, else empty
  long line = 0;         // 0: unknown
  long column = 0;       // 0: unknown
  std::string instance;  // the instance name without '#', or empty
  std::string entity;
  std::string attribute;
  std::string expected;
  std::string found;
  // On one line. Empty for an orphan: its message is made from its instance
  // when asked for.
  std::string message;
};

// The same as views, kept only until FileCheck::Add has copied them.
struct CheckFindingParts {
  CheckSeverity severity = CheckSeverity::kError;
  std::string_view rule, logClass;
  long line = 0, column = 0;
  std::string_view instance, entity, attribute, expected, found, message;
};

// The texts a finding keeps beyond its rule, instance and entity. A large
// file's findings are mostly orphans by the million, which keep none.
struct CheckFindingDetails {
  const char* logClass = "";
  const char* attribute = "";
  const char* expected = "";
  const char* found = "";
  const char* message = "";
};

// One finding as its file keeps it; its texts live as long as that file's
// FileCheck does.
struct CheckFinding {
  CheckSeverity severity = CheckSeverity::kError;
  int32_t line = 0;    // 0: unknown
  int32_t column = 0;  // 0: unknown
  const char* rule = "";
  const char* instance = "";  // without '#'
  const char* entity = "";
  const CheckFindingDetails* details = nullptr;

  std::string_view Rule() const { return rule; }
  std::string_view LogClass() const { return details ? details->logClass : ""; }
  std::string_view Instance() const { return instance; }
  std::string_view Entity() const { return entity; }
  std::string_view Attribute() const { return details ? details->attribute : ""; }
  std::string_view Expected() const { return details ? details->expected : ""; }
  std::string_view Found() const { return details ? details->found : ""; }
  std::string Message() const;
  void AppendMessage(std::string& out) const;
};

// Texts copied into blocks that never move, so that pointers to them stay
// valid for the store's life, also when the store itself is moved.
class CheckTextStore {
 public:
  const char* Keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t room_ = 0;
};

struct FileCheck {
  FileCheck() = default;
  FileCheck(FileCheck&&) = default;
  FileCheck& operator=(FileCheck&&) = default;
  // A copy's findings would point into the store of the original.
  FileCheck(const FileCheck&) = delete;
  FileCheck& operator=(const FileCheck&) = delete;

  std::string path;
  // False when the file could not be read at all (or its log not be
  // written); problem says why.
  bool readable = true;
  bool opened = false;
  std::string problem;
  std::vector<CheckFinding> findings;

  CheckFinding& Add(const CheckFindingDraft& draft);
  CheckFinding& Add(const CheckFindingParts& parts);
  // A text that lives as long as this result does.
  const char* Keep(std::string_view text) { return texts_.Keep(text); }
  // The same, kept once for all findings that name it: rules, entities.
  const char* KeepShared(std::string_view text);
  // The finding's details, made (with its message) when it has none.
  CheckFindingDetails& Details(CheckFinding& finding);
  int Count(CheckSeverity severity) const;

 private:
  CheckTextStore texts_;
  std::vector<std::unique_ptr<CheckFindingDetails[]>> detailBlocks_;
  size_t detailsUsed_ = 0;
  std::unordered_map<std::string_view, const char*> shared_;
};

// The finer rules that the checker knows, each with a line for its help.
struct CheckRule {
  const char* name;
  const char* description;
};
const std::vector<CheckRule>& CheckRules();

class StepNcDocument;

// Opens path and collects its findings. logTarget as for the open pipeline:
// null writes the log beside the input, else the whole log goes into it.
// The file is read into document when one is given (a process that ends
// soon after need not free every instance), else into one of its own.
FileCheck CheckFile(const std::string& path, std::streambuf* logTarget, StepNcDocument* document = nullptr);

// The open of document as its owner set it up (log, progress, streams),
// with the findings collected while it runs: the log is the one the open
// writes without them. A viewer keeps the document it shows this way.
FileCheck OpenAndCheck(StepNcDocument& document, const std::string& path);

// A report's text on one line: line ends and tabs with the blanks around
// them become one blank.
std::string OneLine(const std::string& text);
