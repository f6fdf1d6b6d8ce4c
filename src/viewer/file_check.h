// Checking one exchange file as a linter does: the file is opened as the
// viewer opens it, its log written as always, and every report of the
// reading comes back as a finding with a stable rule, a line and the
// instance it concerns; checks that the log does not make add their own.
//
//   FileCheck result = CheckFile("part.stp", nullptr);
//   for (const CheckFinding& f : result.findings) ...  // in report order
#pragma once

#include <streambuf>
#include <string>
#include <vector>

enum class CheckSeverity { kError, kWarning, kNote };

struct CheckFinding {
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
  std::string message;  // on one line
};

struct FileCheck {
  std::string path;
  // False when the file could not be read at all (or its log not be
  // written); problem says why.
  bool readable = true;
  bool opened = false;
  std::string problem;
  std::vector<CheckFinding> findings;

  int Count(CheckSeverity severity) const;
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
