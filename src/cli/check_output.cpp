/*
 * Turns the results of checked files into text lines, summaries, a JSON document or a SARIF
 * document, and carries one result between processes as bytes. The JSON side is built by appending
 * to a single string: small helpers place commas, keys and escaped values, and the report
 * functions write the brackets around them. The byte form is a plain sequence of length-prefixed
 * fields without names or tags. EncodeCheck and DecodeCheck must therefore agree on the order of
 * the fields, and a change to one needs the same change in the other.
 */
#include "cli/check_output.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace {

// Only a count of exactly 1 takes the bare word, so 0 gives "0 errors". The plural just appends
// "s", which limits the words that can be passed.
std::string Plural(int n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Errors and warnings are named even at zero, notes only when there are some: 2, 1, 0 gives "2
// errors, 1 warning".
std::string Counts(int errors, int warnings, int notes) {
  std::string text = Plural(errors, "error") + ", " + Plural(warnings, "warning");
  if (notes) text += ", " + Plural(notes, "note");
  return text;
}

// A URI reference for a file path: unreserved characters and '/' as they
// are, every other byte percent-encoded.
std::string UriOf(const std::string& path) {
  // "././a b.stp" becomes "a%20b.stp": the loop below drops both "./" and the blank is encoded.
  // Each match moves from by two characters that exist, so it can reach the path's end but not
  // pass it, where compare would throw.
  std::string uri;
  // Code hosts match results to files by their path from the top of the
  // checkout, which "./" would only hide.
  size_t from = 0;
  while (path.compare(from, 2, "./") == 0) from += 2;
  // The bytes are taken as unsigned because isalnum is undefined for negative values and %02X
  // would print a sign-extended one with too many digits.
  for (unsigned char c : path.substr(from)) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  // The lead byte's top bits give the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4. A
  // continuation byte or any other pattern in the lead place gives 0. The caller must pass i below
  // s.size().
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // The bound is checked before the following bytes are read, so a sequence cut off by the end of
  // the text gives 0.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// Declared ahead because the Put helpers below use it before its definition.
void AppendJsonString(std::string& out, std::string_view text);

template <class Number>
void AppendNumber(std::string& out, Number value) {
  // 24 characters hold any 64-bit integer, whose longest form has 20 with the sign. to_chars
  // writes no terminating zero, so the append goes by the end pointer it returns.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The flag first belongs to one JSON object: the caller sets it to true when it opens the object
// and passes the same variable for each key, which puts a comma before all keys but the first.
void PutKey(std::string& out, const char* key, bool& first) {
  if (!first) out += ',';
  first = false;
  AppendJsonString(out, key);
  out += ':';
}
void PutNumber(std::string& out, const char* key, long value, bool& first) {
  PutKey(out, key, first);
  AppendNumber(out, value);
}
void PutText(std::string& out, const char* key, std::string_view value, bool& first) {
  PutKey(out, key, first);
  AppendJsonString(out, value);
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80) {
      // Bytes that are no UTF-8 are taken as Latin-1, so that the document
      // stays valid whatever the file held.
      size_t n = Utf8Length(text, i);
      if (n == 0) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
        ++i;
        continue;
      }
      // A well-formed sequence is copied unescaped and whole; i already stands behind it, so the
      // continue must skip the increment at the loop's end.
      out.append(text, i, n);
      i += n;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// The names are also written as the SARIF level, where "error", "warning" and "note" are words the
// format defines; changing one here changes that output too.
const char* SeverityName(CheckSeverity severity) {
  switch (severity) {
    case CheckSeverity::kError:
      return "error";
    case CheckSeverity::kWarning:
      return "warning";
    case CheckSeverity::kNote:
      return "note";
  }
  return "error";
}

std::string FindingLine(const std::string& path, const CheckFinding& f) {
  std::string line;
  AppendFindingLine(line, path, f);
  return line;
}

void AppendFindingLine(std::string& line, const std::string& path, const CheckFinding& f) {
  auto number = [&](long value) {
    AppendNumber(line, value);
    line += ':';
  };
  line += path;
  line += ':';
  if (f.line > 0) {
    number(f.line);
    if (f.column > 0) number(f.column);
  }
  line += ' ';
  line += SeverityName(f.severity);
  line += ": ";
  f.AppendMessage(line);
  line += " [";
  line += f.Rule();
  line += "]";
  if (!f.Instance().empty()) (line += " #") += f.Instance();
  if (!f.Entity().empty() || !f.Attribute().empty()) {
    (line += " ") += f.Entity();
    if (!f.Attribute().empty()) (line += ".") += f.Attribute();
  }
}

std::string JsonReport(const std::vector<FileCheck>& files) {
  std::string out = "{\"version\":1,\"files\":[";
  // The totals are summed while the files are written, which is why they stand behind the files
  // array. No files at all still gives a complete document with an empty array and three zeros.
  int errors = 0, warnings = 0, notes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const FileCheck& file = files[i];
    errors += file.Count(CheckSeverity::kError);
    warnings += file.Count(CheckSeverity::kWarning);
    notes += file.Count(CheckSeverity::kNote);
    bool first = true;
    out += i ? ",{" : "{";
    PutText(out, "path", file.path, first);
    // These two fields bring their own comma and bypass first, so they rely on the path having
    // been written before them.
    out += std::string(",\"readable\":") + (file.readable ? "true" : "false");
    out += std::string(",\"opened\":") + (file.opened ? "true" : "false");
    if (!file.problem.empty()) PutText(out, "problem", file.problem, first);
    PutNumber(out, "errors", file.Count(CheckSeverity::kError), first);
    PutNumber(out, "warnings", file.Count(CheckSeverity::kWarning), first);
    PutNumber(out, "notes", file.Count(CheckSeverity::kNote), first);
    out += ",\"findings\":[";
    for (size_t k = 0; k < file.findings.size(); ++k) {
      const CheckFinding& f = file.findings[k];
      bool firstField = true;
      out += k ? ",{" : "{";
      PutText(out, "severity", SeverityName(f.severity), firstField);
      PutText(out, "rule", f.Rule(), firstField);
      if (!f.LogClass().empty()) PutText(out, "class", f.LogClass(), firstField);
      // Line and column are written even when they are 0, while empty texts leave their key out; a
      // reader of the report has to take 0 as unknown.
      PutNumber(out, "line", f.line, firstField);
      PutNumber(out, "column", f.column, firstField);
      if (!f.Instance().empty()) PutText(out, "instance", "#" + std::string(f.Instance()), firstField);
      if (!f.Entity().empty()) PutText(out, "entity", f.Entity(), firstField);
      if (!f.Attribute().empty()) PutText(out, "attribute", f.Attribute(), firstField);
      if (!f.Expected().empty()) PutText(out, "expected", f.Expected(), firstField);
      if (!f.Found().empty()) PutText(out, "found", f.Found(), firstField);
      PutText(out, "message", f.Message(), firstField);
      out += "}";
    }
    out += "]}";
  }
  out += "],\"errors\":" + std::to_string(errors) + ",\"warnings\":" + std::to_string(warnings) +
         ",\"notes\":" + std::to_string(notes) + "}\n";
  return out;
}

std::string SarifReport(const std::vector<FileCheck>& files) {
  std::string out =
      "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{"
      "\"tool\":{\"driver\":{\"name\":\"stepnc\",\"rules\":[";
  const std::vector<CheckRule>& rules = CheckRules();
  for (size_t i = 0; i < rules.size(); ++i)
    out += std::string(i ? "," : "") + "{\"id\":" + JsonString(rules[i].name) +
           ",\"shortDescription\":{\"text\":" + JsonString(rules[i].description) + "}}";
  out += "]}},\"artifacts\":[";
  // Results point into this array by index, so it must list the files in the same order as the
  // loop over the results, unreadable ones included.
  for (size_t i = 0; i < files.size(); ++i)
    out += std::string(i ? "," : "") + "{\"location\":{\"uri\":" + JsonString(UriOf(files[i].path)) + "}}";
  out += "],\"results\":[";
  // Kept outside the loop over the files, since the results of all files share one array and its
  // commas run on from file to file.
  bool firstResult = true;
  auto result = [&](std::string_view rule, const char* level, const std::string& message, size_t index, long line,
                    long column, std::string_view instance) {
    out += firstResult ? "{" : ",{";
    firstResult = false;
    out += "\"ruleId\":" + JsonString(rule) + ",\"level\":" + JsonString(level) +
           ",\"message\":{\"text\":" + JsonString(message) + "},\"locations\":[{\"physicalLocation\":{"
           "\"artifactLocation\":{\"uri\":" + JsonString(UriOf(files[index].path)) +
           ",\"index\":" + std::to_string(index) + "}";
    // SARIF counts lines and columns from 1, so an unknown position leaves out the region instead
    // of writing 0.
    if (line > 0) {
      out += ",\"region\":{\"startLine\":" + std::to_string(line);
      if (column > 0) out += ",\"startColumn\":" + std::to_string(column);
      out += "}";
    }
    // Closes the physicalLocation only; the logical location that may follow is its sibling within
    // the same location object, which the last append closes along with the array and the result.
    out += "}";
    if (!instance.empty())
      out += ",\"logicalLocations\":[{\"name\":" + JsonString("#" + std::string(instance)) + ",\"kind\":\"object\"}]";
    out += "}]}";
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const FileCheck& file = files[i];
    // An unreadable file becomes a result of its own, with neither region nor logical location, so
    // that its failure shows among the findings.
    if (!file.readable) result("unreadable", "error", "could not be read: " + file.problem, i, 0, 0, "");
    for (const CheckFinding& f : file.findings)
      result(f.Rule(), SeverityName(f.severity), f.Message(), i, f.line, f.column, f.Instance());
  }
  out += "]}]}\n";
  return out;
}

std::string FileSummary(const FileCheck& file) {
  if (!file.readable) return file.path + ": could not be read: " + file.problem;
  return file.path + ": " +
         Counts(file.Count(CheckSeverity::kError), file.Count(CheckSeverity::kWarning),
                file.Count(CheckSeverity::kNote));
}

// An unreadable file still counts as checked: three files of which one failed give "3 files
// checked: ..., 1 could not be read".
std::string TotalSummary(const std::vector<FileCheck>& files) {
  int errors = 0, warnings = 0, notes = 0, unreadable = 0;
  for (const FileCheck& file : files) {
    errors += file.Count(CheckSeverity::kError);
    warnings += file.Count(CheckSeverity::kWarning);
    notes += file.Count(CheckSeverity::kNote);
    unreadable += file.readable ? 0 : 1;
  }
  std::string text = Plural(static_cast<int>(files.size()), "file") + " checked: " + Counts(errors, warnings, notes);
  if (unreadable) text += ", " + std::to_string(unreadable) + " could not be read";
  return text;
}

// ------------------------------------------------------------ byte form

namespace {

// Added to a severity number of 0 to 2, so that one field carries both facts: 5 means severity 1
// with details, as 5 % 4 is 1. It must stay greater than the largest severity number.
constexpr long kWithDetails = 4;

// Writes the length in bytes, a colon and the text: "a:b" becomes "3:a:b". As the length decides
// where the text ends, it may hold colons, line ends or any other byte.
void Put(std::string& out, std::string_view text) {
  AppendNumber(out, text.size());
  out += ':';
  out += text;
}
// A number travels as its decimal text in the same framing: 12 becomes "2:12".
void Put(std::string& out, long number) {
  std::string digits;
  AppendNumber(digits, number);
  Put(out, digits);
}

// Reads the fields back in order. It keeps a reference to the bytes, and the views it hands out
// point into them, so the string must outlive both and stay unchanged.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Take(std::string& text) {
    std::string_view view;
    if (!Take(view)) return false;
    text.assign(view);
    return true;
  }
  bool Take(std::string_view& text) {
    size_t colon = bytes_.find(':', at_);
    // A length needs 1 to 12 digits; the cap keeps the sum below from overflowing a 64-bit size_t
    // on damaged input.
    if (colon == std::string::npos || colon == at_ || colon - at_ > 12) return false;
    size_t n = 0;
    for (size_t i = at_; i < colon; ++i) {
      if (bytes_[i] < '0' || bytes_[i] > '9') return false;
      n = n * 10 + static_cast<size_t>(bytes_[i] - '0');
    }
    // Compared by subtraction, which cannot wrap because colon lies inside the bytes. In
    // "3:a:b2:12" the first field has its colon at 1 and length 3, giving "a:b" and leaving at_ at
    // 5.
    if (n > bytes_.size() - colon - 1) return false;
    text = std::string_view(bytes_).substr(colon + 1, n);
    at_ = colon + 1 + n;
    return true;
  }
  bool Take(long& number) {
    std::string_view text;
    if (!Take(text)) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole field must be the number: "12x", an empty field and a value too large for long all
    // fail.
    return error == std::errc() && end == text.data() + text.size();
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

}  // namespace

bool EncodeCheck(const FileCheck& file, const std::string& log, const CheckBytesSink& write) {
  constexpr size_t kPiece = 64 * 1024;
  std::string out;
  Put(out, file.path);
  Put(out, file.readable ? 1 : 0);
  Put(out, file.opened ? 1 : 0);
  Put(out, file.problem);
  Put(out, log);
  Put(out, static_cast<long>(file.findings.size()));
  for (const CheckFinding& f : file.findings) {
    // The severity's number tells whether the details follow: a million
    // orphans have none.
    Put(out, static_cast<long>(f.severity) + (f.details ? kWithDetails : 0));
    Put(out, f.Rule());
    Put(out, f.line);
    Put(out, f.column);
    Put(out, f.Instance());
    Put(out, f.Entity());
    if (f.details)
      for (const char* text : {f.details->logClass, f.details->attribute, f.details->expected, f.details->found,
                               f.details->message})
        Put(out, text);
    // Tested only between findings, so a piece can exceed kPiece by the log or a long finding. The
    // buffer is cleared after the call, so write must use or copy the bytes before it returns.
    if (out.size() >= kPiece) {
      if (!write(out)) return false;
      out.clear();
    }
  }
  return write(out);
}

// Needs all pieces joined, since a piece may end anywhere in the sequence of fields. When it
// returns false, file and log may already hold part of the result and should not be used.
bool DecodeCheck(const std::string& bytes, FileCheck& file, std::string& log) {
  Reader in(bytes);
  long readable = 0, opened = 0, count = 0;
  if (!in.Take(file.path) || !in.Take(readable) || !in.Take(opened) || !in.Take(file.problem) || !in.Take(log) ||
      !in.Take(count) || count < 0)
    return false;
  file.readable = readable != 0;
  file.opened = opened != 0;
  file.findings.clear();
  // A damaged count is not trusted with more room than the bytes could fill.
  file.findings.reserve(static_cast<size_t>(std::min<long>(count, static_cast<long>(bytes.size() / 16))));
  for (long i = 0; i < count; ++i) {
    CheckFindingParts f;
    long severity = 0;
    // Accepts 0 to 2 and 4 to 6: 3 and 7 fail by their remainder of 3, and 8 fails as greater than
    // 6.
    if (!in.Take(severity) || severity < 0 || severity % kWithDetails > 2 || severity > kWithDetails + 2) return false;
    f.severity = static_cast<CheckSeverity>(severity % kWithDetails);
    if (!in.Take(f.rule) || !in.Take(f.line) || !in.Take(f.column) || !in.Take(f.instance) || !in.Take(f.entity))
      return false;
    // The order of these five texts must match the list in EncodeCheck; without names in the
    // bytes, a swap would go unnoticed.
    if (severity >= kWithDetails)
      for (std::string_view* text : {&f.logClass, &f.attribute, &f.expected, &f.found, &f.message})
        if (!in.Take(*text)) return false;
    file.Add(f);
  }
  // Bytes left over mean that the count was too small or the text damaged; a count too large has
  // already failed in the loop, when a field was missing.
  return in.AtEnd();
}
