// How a sub-command opens its file and tells the user how that went.
#include "cli/cli_open.h"

#include <cstdio>
#include <iostream>
#include <string>

bool OpenForCommand(StepNcDocument& document, const char* path, const char* logPath, bool sayOpened) {
  // Standard output carries only results: later reports stay on stderr.
  document.SetStreamAfterOpen(std::cerr.rdbuf());
  document.ChooseLogPath(logPath ? logPath : "");
  const bool opened = document.OpenStepNcFile(path);
  std::cerr.flush();
  if (opened && !sayOpened) return true;
  std::string line = std::string(opened ? "Opened" : "Could not open") + " \"" + path + "\"";
  if (!document.m_strFailure.empty()) line += ": " + document.m_strFailure;
  if (document.m_failure == StepNcOpenFailure::kNoPlaceForLog) line += "; choose one with --log LOG";
  if (document.m_bLogWritten) line += "; log: \"" + document.m_strLogPath + "\"";
  line += '\n';
  std::fputs(line.c_str(), stderr);
  return opened;
}
