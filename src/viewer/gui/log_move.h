// Moving a log file to a name the user chose: a rename where it can be one,
// a copy and a delete across file systems. A file already at the target is
// replaced (the save dialog asked before choosing it).
#pragma once

#include <string>

// Empty on success, otherwise why the log stays where it was. Moving a file
// onto itself succeeds and changes nothing.
std::string MoveLogFile(const std::string& from, const std::string& to);
