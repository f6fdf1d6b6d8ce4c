// A plain definition  #12=KEYWORD(...);  taken in one step while scanning.
//
// Contract (scanner.h): ScanPlainDefinition consumes exactly what the six
// tokens ENTITY_NAME EQUALS KEYWORD LEFT_PAREN RIGHT_PAREN SEMICOLON would,
// read by NextToken in the same mode, and leaves the input file and the
// scanner as they would; it declines, changing nothing, wherever those
// tokens would report anything or it cannot be sure. Held to the tokens
// by scanner_test PlainDefinition.TakesExactlyWhatTheSixTokensTake, reader_test
// ScanPathsTest.* (the parser's way through the grammar against this one),
// and fuzz_scanner.
// PERF: open_bench --tokens-only: the first pass takes 0.146 s instead of
// 0.081 s, the open 0.62 s instead of 0.56 s. Held by the tests named above.
#include "part21/scanner.h"
#include "part21/scanner_in_place.h"
#include "part21/scanner_internal.h"
#include "runtime/input_file.h"

using namespace p21scan;

bool ScanPlainDefinition(ScannedDefinition& out) {
  cct_InputFile* f = cct_CurrentInputFile;
  if (!f || !Scanning(f) || g_state != cct_StartState::NORMAL || f->unputCount != 0 || f->inputEnded ||
      g_generalRulesOnly)
    return false;
  const unsigned char* const start = f->BufferPos();
  const unsigned char* const end = f->BufferEnd();
  // Everything is looked at first and taken over only when the whole
  // definition stands in the buffer; until then nothing is changed.
  int32_t lines = 0;
  const unsigned char* name = GapInPlace(start, end, &lines);
  if (!name || *name != '#') return false;
  const unsigned char* p = NameEndInPlace(name, end);
  if (!p) return false;
  const unsigned char* nameEnd = p;
  p = GapInPlace(p, end, &lines);
  if (!p || *p != '=') return false;
  const unsigned char* equals = ++p;
  const int32_t linesBeforeEquals = lines;
  const unsigned char* keyword = GapInPlace(p, end, &lines);
  if (!keyword || !kClass.upper[*keyword]) return false;
  const unsigned char* keywordEnd = DraftKeywordInPlace(keyword, end);
  if (!keywordEnd) return false;
  const char* keywordText = reinterpret_cast<const char*>(keyword);
  const size_t keywordLength = static_cast<size_t>(keywordEnd - keyword);
  if (SectionToken(keywordText, keywordLength)) return false;
  p = GapInPlace(keywordEnd, end, &lines);
  if (!p || *p != '(') return false;
  int depth = g_depth + 1;
  p = SkipListInPlace(p + 1, end, &lines, &depth);
  if (!p) return false;
  p = GapInPlace(p, end, &lines);
  if (!p || *p != ';') return false;
  ++p;

  DefinitionPosition position{f->Tell() + (equals - start), f->line + linesBeforeEquals, 0};
  char* keywordKept = TakeDraftKeyword();
  out.name = NameTextInPlace(f, name + 1, static_cast<size_t>(nameEnd - name - 1), end);
  out.keyword = keywordKept;
  out.position = position;
  // The slot as the six tokens leave it: the position of the equals sign
  // under the keyword's text.
  TokenValue.position = position;
  TokenValue.text = keywordKept;
  g_depth = 0;
  f->line += lines;
  f->Advance(static_cast<size_t>(p - start));
  return true;
}
