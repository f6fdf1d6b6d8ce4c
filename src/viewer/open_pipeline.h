// Opening one exchange file without any windowing layer: the log file
// beside the input, every report of the runtime sent into it while the file
// is read, and a closing banner that says whether the open succeeded.
//
//   part.stp  ->  part.stp.log:  header, the reports, then the banner
#pragma once

#include <iosfwd>
#include <string>

class kvt_StepFile;
class cct_FileScope;

class StepNcDocument {
 public:
  StepNcDocument() = default;
  ~StepNcDocument();
  StepNcDocument(const StepNcDocument&) = delete;
  StepNcDocument& operator=(const StepNcDocument&) = delete;

  // Sets m_strLogPath to path + ".log" and writes the header there, the
  // file created anew. False when the file cannot be written.
  bool WriteLogHeader(const char* path);

  // Reads the file with every report going to its log; true when opened.
  // Afterwards the standard error stream points at the stream chosen with
  // SetStreamAfterOpen, the standard output stream unless chosen otherwise.
  bool OpenStepNcFile(const char* path);

  // A driver whose standard output carries only results keeps its reports
  // after the open on its own standard error stream by passing that
  // stream's buffer here before the open. Null restores the default.
  void SetStreamAfterOpen(std::streambuf* target) { m_pStreamAfterOpen = target; }

  std::string m_strLogPath;
  kvt_StepFile* m_pReader = nullptr;  // owned; kept also after a failed open
  cct_FileScope* m_pFileScope = nullptr;  // the reader's scope, set only on success

 private:
  // The guarded reading sequence; raises whatever the reader raises.
  void ReadWholeFile(const char* path);
  void LoadEveryInstance();

  std::streambuf* m_pStreamAfterOpen = nullptr;
};

// The texts of the log's frame, exactly as written.
std::string LogHeaderText(const char* path);
std::string LogBannerText(const char* path, bool opened);
