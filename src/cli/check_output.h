// What `stepnc check` prints: findings as text lines, as one JSON document
// or as SARIF 2.1.0, the summaries, and the byte form in which a checking
// child process hands its result to the parent.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/file_check.h"

const char* SeverityName(CheckSeverity severity);

// path:line:col: severity: message [rule] #id entity.attribute
// (":col" left out when the column is unknown, ":line" too when the line is).
std::string FindingLine(const std::string& path, const CheckFinding& finding);
void AppendFindingLine(std::string& out, const std::string& path, const CheckFinding& finding);

std::string JsonReport(const std::vector<FileCheck>& files);
std::string SarifReport(const std::vector<FileCheck>& files);

// "part.stp: 2 errors, 1 warning" or the reason a file could not be read.
std::string FileSummary(const FileCheck& file);
std::string TotalSummary(const std::vector<FileCheck>& files);

// The result of one file and the log text that went with it, as bytes and
// back. Encode hands the bytes to write piece by piece, so that a million
// findings are never all in bytes at once, and stops when write returns
// false, returning false. Decode returns false on a truncated or damaged
// text.
using CheckBytesSink = std::function<bool(std::string_view bytes)>;
bool EncodeCheck(const FileCheck& file, const std::string& log, const CheckBytesSink& write);
bool DecodeCheck(const std::string& bytes, FileCheck& file, std::string& log);

std::string JsonString(std::string_view text);
