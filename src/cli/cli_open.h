// Opening a file for a sub-command: the document that lives to the end of
// the process, and the one line on stderr that says how the open went.
#pragma once

#include "viewer/open_pipeline.h"

// Opens path with its log at logPath (beside the input when null), the
// reports made after the open kept on stderr. A failure is told on stderr
// with its reason and the log, when there is one; a success only when
// sayOpened is set.
bool OpenForCommand(StepNcDocument& document, const char* path, const char* logPath, bool sayOpened);
