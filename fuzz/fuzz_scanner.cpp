// Fuzz target: the scanner alone, in the evaluating and in the scanning
// mode. Besides surviving any bytes, the quick in-place reading must agree
// with the general rules in every token, value, line, position and report,
// and so must the scan's definition-at-once reading, also when the input
// file hands out its bytes a few at a time; a difference aborts the run, as
// a crash would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "part21/scanner.h"
#include "runtime/diagnostics.h"
#include "runtime/input_file.h"

namespace {

uint64_t Mix(uint64_t h, uint64_t v) { return (h ^ v) * 1099511628211ull; }
uint64_t MixText(uint64_t h, const char* text) {
  if (!text) return Mix(h, 0x100);
  for (const char* c = text; *c; ++c) h = Mix(h, static_cast<unsigned char>(*c));
  return Mix(h, 0x101);
}

// One token as a caller sees it, kept small: each reading makes thousands.
struct Step {
  int token = 0;
  uint64_t value = 0;  // a hash of what the token carries
  bool seen = false;   // whether the state behind it was looked at
  int32_t line = 0;
  int64_t at = 0;      // where the next character comes from
  bool ended = false;
  int startState = 0;
  int depth = 0;
};

struct Reading {
  std::vector<Step> steps;
  std::string end;  // how the reading ended, and every report
};

void See(Step& s, const cct_InputFile& f) {
  s.seen = true;
  s.line = f.line;
  s.at = f.Tell() - f.unputCount;
  s.ended = f.inputEnded;
  s.startState = static_cast<int>(ScannerStartState());
  s.depth = ScannerDepth();
}

// The token's value as the driver would print it, taking over what the
// receiver owns.
uint64_t TakeValue(int token, int mode) {
  const bool evaluating = mode == cct_EVALUATE;
  uint64_t h = 1469598103934665603ull;
  if (TokenCarriesText(token, evaluating)) {
    h = MixText(h, TokenValue.text);
    if (evaluating && TokenOwnsTextWhenEvaluating(token)) {
      std::free(TokenValue.text);
      TokenValue.text = nullptr;
    }
    return h;
  }
  switch (token) {
    case INTEGER:
    case LOGICAL:
      h = Mix(h, static_cast<uint32_t>(TokenValue.integer));
      break;
    case REAL: {
      uint64_t bits;
      std::memcpy(&bits, &TokenValue.real, sizeof bits);
      h = Mix(h, bits);
      break;
    }
    case EQUALS:
      if (!evaluating) h = Mix(Mix(h, static_cast<uint64_t>(TokenValue.position.offset)), TokenValue.position.line);
      break;
    default:
      break;
  }
  return h;
}

uint64_t TextValue(const char* text) { return MixText(1469598103934665603ull, text); }

// Every token of the file in the mode. With definitions on, each plain
// definition is taken in one step where the scanner offers it; its six
// tokens then show only the state behind the last.
Reading Read(const char* path, int mode, bool generalRulesOnly, bool definitions) {
  std::ostringstream reports;
  std::streambuf* saved = std::cerr.rdbuf(reports.rdbuf());
  Reading r;
  ResetScanner();
  ScannerUseGeneralRulesOnly(generalRulesOnly);
  try {
    cct_InputFile file(path);
    file.parseMode = mode;
    cct_CurrentInputFile = &file;
    try {
      for (;;) {
        ScannedDefinition d{};
        if (definitions && ScanPlainDefinition(d)) {
          const uint64_t none = TakeValue(0, mode);
          uint64_t position = Mix(Mix(none, static_cast<uint64_t>(d.position.offset)), d.position.line);
          r.steps.push_back({ENTITY_NAME, TextValue(d.name)});
          r.steps.push_back({EQUALS, position});
          r.steps.push_back({KEYWORD, TextValue(d.keyword)});
          r.steps.push_back({LEFT_PAREN, none});
          r.steps.push_back({RIGHT_PAREN, none});
          r.steps.push_back({SEMICOLON, none});
          See(r.steps.back(), file);
          continue;
        }
        int token = NextToken();
        r.steps.push_back({token, TakeValue(token, mode)});
        See(r.steps.back(), file);
        if (token == 0) break;
      }
      r.end = "end";
    } catch (const cct_GenericException&) {
      Step s;
      See(s, file);
      r.end = "raised at " + std::to_string(s.at) + " line " + std::to_string(s.line);
    }
  } catch (const cct_GenericException&) {
    r.end = "not opened";
  }
  ScannerUseGeneralRulesOnly(false);
  ResetScanner();
  std::cerr.rdbuf(saved);
  r.end += "\nreports: " + reports.str();
  return r;
}

void Print(const char* which, size_t i, const Step& s) {
  std::fprintf(stderr, "  %s token %zu: %s value %016llx", which, i, TokenName(s.token),
               static_cast<unsigned long long>(s.value));
  if (s.seen)
    std::fprintf(stderr, " line=%d at=%lld%s state=%d depth=%d", s.line, static_cast<long long>(s.at),
                 s.ended ? " ended" : "", s.startState, s.depth);
  std::fprintf(stderr, "\n");
}

bool SameStep(const Step& taken, const Step& general) {
  if (taken.token != general.token || taken.value != general.value) return false;
  return !taken.seen || (taken.line == general.line && taken.at == general.at && taken.ended == general.ended &&
                         taken.startState == general.startState && taken.depth == general.depth);
}

// Equal, where a state left unseen in taken matches any.
bool SameReading(const Reading& taken, const Reading& general) {
  if (taken.end != general.end || taken.steps.size() != general.steps.size()) return false;
  for (size_t i = 0; i < taken.steps.size(); ++i)
    if (!SameStep(taken.steps[i], general.steps[i])) return false;
  return true;
}

void Differ(const char* what, int mode, const Reading& a, const Reading& b) {
  std::fprintf(stderr, "stepnc fuzz: %s differ in mode %d\n", what, mode);
  size_t n = a.steps.size() < b.steps.size() ? a.steps.size() : b.steps.size();
  for (size_t i = 0; i < n; ++i)
    if (!SameStep(a.steps[i], b.steps[i])) {
      Print("one", i, a.steps[i]);
      Print("other", i, b.steps[i]);
      break;
    }
  std::fprintf(stderr, "  %zu tokens, %s\n  against %zu tokens, %s\n", a.steps.size(), a.end.c_str(),
               b.steps.size(), b.end.c_str());
  std::abort();
}

// The general rules, one token at a time under the default window, set
// the standard; the quick readings follow it under the default window and
// under the small one.
void Check(const char* path, int mode, size_t smallWindow) {
  const Reading general = Read(path, mode, true, false);
  const Reading quick = Read(path, mode, false, false);
  if (!SameReading(quick, general)) Differ("quick reading and general rules", mode, quick, general);
  cct_InputFile::SetReadWindow(smallWindow);
  const Reading windowed = Read(path, mode, false, false);
  Reading taken;
  if (mode == cct_SCAN) taken = Read(path, mode, false, true);
  cct_InputFile::SetReadWindow(0);
  if (!SameReading(windowed, general)) Differ("quick reading in small windows and general rules", mode, windowed, general);
  if (mode == cct_SCAN && !SameReading(taken, general))
    Differ("definitions taken at once in small windows and tokens", mode, taken, general);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short input ends inside the file's last bytes, where the scanner reads
  // by its general rules; blanks behind it send the same text through the
  // in-place reading too.
  static const std::string kPadding(64, ' ');
  const size_t window = fuzz::SmallWindow(data, size);
  for (bool padded : {false, true}) {
    fuzz::ScratchFile& scratch = fuzz::Scratch();
    const char* path = padded ? scratch.Write(data, size, kPadding) : scratch.Write(data, size);
    Check(path, cct_EVALUATE, window);
    Check(path, cct_SCAN, window);
  }
  fuzz::Scratch().Remove();
  return 0;
}
