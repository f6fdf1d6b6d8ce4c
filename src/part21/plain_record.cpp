// Plain records, fast: a record  KEYWORD(...)  of numbers, texts,
// enumerations, references, omitted values and lists of these, read in
// EVALUATE without the automaton.
//
// Contract: p21_ReadPlainRecord and p21_EvaluatePlainRecord run exactly the grammar's actions
// that the automaton would run for such a record, in the order it reduces
// their rules, with the same values, and read the same tokens with the same
// lines; whatever they do not take whole goes to the automaton as it was
// read. So every instance, report, line and log byte is the automaton's.
// p21_SetEvaluateFastPath(false) turns the reading off. Held to the
// automaton by reader_test EvaluatePathsTest.*; the build holds it to
// grammar.y through the copy below.
// PERF: open_bench --automaton-only: the open takes 0.62 s instead of
// 0.56 s. Held by reader_test EvaluatePathsTest.*.
//
// The rules this file replays, as grammar.y states them. The build
// (check_plain_record.cmake) compares this copy with grammar.y and stops
// when they differ: after a change to one of these rules, make the reading
// below do what the new rule does (or decline what it cannot), then copy
// the rules here again.
// replays:
//   DataEntityForEvaluate
//     : Entity_Instance_RHS SEMICOLON
//         { P21_GUARDED(p21_InstanceEvaluated(&$1); YYACCEPT); }
//     | EQUALS Entity_Instance_RHS SEMICOLON
//         { P21_GUARDED(p21_InstanceEvaluated(&$2); YYACCEPT); }
//     ;
//
//   Entity_Instance_RHS
//     : Simple_Record
//         { $$ = $1; }
//     | Subsuper_Record
//         { $$ = $1; }
//     ;
//
//   Simple_Record
//     : KEYWORD LEFT_PAREN Parameters RIGHT_PAREN
//         { P21_GUARDED($$ = p21_SimpleRecord($1, &$3)); }
//     | USER_DEFINED_KEYWORD LEFT_PAREN Parameters RIGHT_PAREN
//         { P21_GUARDED($$ = p21_UserDefinedRecord(&$1, &$3)); }
//     ;
//
//   Parameters
//     : %empty
//         { P21_GUARDED($$ = p21_NoParameters()); }
//     | Parameter
//         { P21_GUARDED($$ = p21_FirstParameter(&$1)); }
//     | Parameters COMMA Parameter
//         { P21_GUARDED($$ = p21_NextParameter(&$1, &$3)); }
//     ;
//
//   Parameter
//     : MISSING
//         { $$ = nullptr; }
//     | REDEFINE
//         { P21_GUARDED($$ = p21_Redefined()); }
//     | INTEGER
//         { P21_GUARDED($$ = p21_Integer($1)); }
//     | REAL
//         { P21_GUARDED($$ = p21_Real($1)); }
//     | LOGICAL
//         { P21_GUARDED($$ = p21_Logical($1)); }
//     | ENUM
//         { P21_GUARDED($$ = p21_Enumeration(&$1)); }
//     | STRING
//         { P21_GUARDED($$ = p21_String(&$1)); }
//     | BINARY
//         { P21_GUARDED($$ = p21_Binary(&$1)); }
//     | Simple_Type_Record
//         { $$ = $1; }
//     | EntityReference
//         { $$ = $1; }
//     | EmbeddedList
//         { $$ = p21_ListParameter($1); }
//     ;
//
//   EntityReference
//     : ENTITY_NAME
//         { P21_GUARDED($$ = p21_EntityReference(&$1)); }
//     ;
//
//   EmbeddedList
//     : LEFT_PAREN { P21_GUARDED(p21_BeginList()); } List RIGHT_PAREN
//         { $$ = p21_EndList(&$3); }
//     | LEFT_PAREN RIGHT_PAREN
//         { P21_GUARDED($$ = p21_EmptyList()); }
//     ;
//
//   List
//     : ListEntry
//         { P21_GUARDED($$ = p21_FirstListEntry(&$1)); }
//     | List COMMA ListEntry
//         { P21_GUARDED($$ = p21_NextListEntry(&$1, &$3)); }
//     ;
//
//   ListEntry
//     : Parameter
//         { $$ = $1; }
//     ;
// end of the rules replayed
#include "part21/plain_record.h"

#include <cstdlib>

#include "part21/grammar.hpp"
#include "part21/scanner.h"
#include "runtime/aggregate.h"

namespace p21_plain {
constinit thread_local ReadAhead readAhead[kMaxReadAhead];
constinit thread_local int readAheadCount = 0;
constinit thread_local int readAheadGiven = 0;
}  // namespace p21_plain

using namespace p21_plain;

namespace {

// Deeper lists are left to the automaton.
constexpr int kMaxPlainDepth = 32;

}  // namespace

// Reads ahead the tokens of a record  KEYWORD(...)  whose parameters are
// numbers, texts, enumerations, references, omitted values and lists of
// these, up to its closing parenthesis. Before that parenthesis the
// automaton runs only actions that report nothing, so running them after
// the reading leaves every report, its place and its line as they were.
// True when such a record was read whole without a line end: the scanner
// then reported nothing either (it reports only a string that runs into a
// line end; a give-back overflow raises), so even an action that runs out
// of memory halfway leaves the same reports. Otherwise false, and the
// automaton is handed what was read.
bool p21_ReadPlainRecord() {
  enum { kKeyword, kOpen, kFirst, kNext, kAfter } expect = kKeyword;
  const int32_t line = p21_ReaderLine();
  int depth = 0;
  while (readAheadCount < kMaxReadAhead) {
    ReadAhead& ahead = readAhead[readAheadCount++];
    // What Lex reads and gives in EVALUATE, and the record's form, told
    // apart by one switch.
    try {
      ahead.token = NextToken();
      ahead.line = p21_ReaderLine();
      const bool parameter = expect == kFirst || expect == kNext;
      // A single value may stand only where a parameter may.
      auto single = [&parameter, &expect] {
        expect = kAfter;
        return parameter;
      };
      switch (ahead.token) {
        case INTEGER:
        case REAL:
          p21_FillEvaluatedValue(ahead.token, &ahead.value);
          if (!single()) return false;
          break;
        case LOGICAL:
          ahead.value.integer = TokenValue.integer;
          if (!single()) return false;
          break;
        case ENTITY_NAME:
        case ENUM:
        case STRING:
        case BINARY:
          ahead.value.text = TokenValue.text;
          if (!single()) return false;
          break;
        case MISSING:
        case REDEFINE:
          ahead.value.text = nullptr;
          if (!single()) return false;
          break;
        case COMMA:
          ahead.value.text = nullptr;
          if (expect != kAfter) return false;
          expect = kNext;
          break;
        case LEFT_PAREN:
          ahead.value.text = nullptr;
          if (expect == kOpen) {
            depth = 1;
          } else if (!parameter || depth == kMaxPlainDepth) {
            return false;
          } else {
            ++depth;
          }
          expect = kFirst;
          break;
        case RIGHT_PAREN:
          ahead.value.text = nullptr;
          // "(,x)" is left to the automaton.
          if (expect != kFirst && expect != kAfter) return false;
          if (--depth == 0) return ahead.line == line;
          expect = kAfter;
          break;
        case KEYWORD:
          ahead.value.keyword = p21_KeepKeyword();
          // A typed parameter's holder may raise while the automaton has
          // read no further.
          if (expect != kKeyword) return false;
          expect = kOpen;
          break;
        default:
          p21_FillEvaluatedValue(ahead.token, &ahead.value);
          return false;
      }
    } catch (...) {
      p21_KeepException();
      ahead.token = P21T_P21YYerror;
      ahead.line = p21_ReaderLine();
      return false;
    }
  }
  return false;
}

void p21_DropUngivenTokens() {
  // Only when an action raised before the automaton took them all.
  for (int i = readAheadGiven; i < readAheadCount; ++i)
    if (TokenOwnsTextWhenEvaluating(readAhead[i].token)) std::free(readAhead[i].value.text);
  readAheadCount = readAheadGiven = 0;
}

// The automaton's run over a record read by p21_ReadPlainRecord: the same
// actions in the order in which it reduces their rules, then the semicolon
// read as it reads it. Returns what the automaton would.
int p21_EvaluatePlainRecord() {
  const char* keyword = readAhead[0].value.keyword;
  p21_Parameters* parameters = nullptr;
  bool parameterSeen = false;
  // Set as each list opens.
  cct_AggregateType_1d* lists[kMaxPlainDepth];
  bool entrySeen[kMaxPlainDepth];
  int open = 0;
  cct_Type* value = nullptr;
  p21_Record record{};
  try {
    for (int i = 2;; ++i) {
      ReadAhead& ahead = readAhead[i];
      switch (ahead.token) {
        case COMMA:
          continue;
        case LEFT_PAREN:
          if (readAhead[i + 1].token == RIGHT_PAREN) {
            value = p21_ListParameter(p21_EmptyList());
            ++i;
            break;
          }
          p21_BeginList();
          lists[open] = nullptr;
          entrySeen[open] = false;
          ++open;
          continue;
        case RIGHT_PAREN:
          if (open == 0) {
            if (!parameterSeen) parameters = p21_NoParameters();
            record = p21_SimpleRecord(keyword, &parameters);
            goto recordDone;
          }
          --open;
          value = p21_ListParameter(p21_EndList(&lists[open]));
          break;
        case MISSING:
          value = nullptr;
          break;
        case REDEFINE:
          value = p21_Redefined();
          break;
        case INTEGER:
          value = p21_Integer(ahead.value.wide);
          break;
        case REAL:
          value = p21_Real(ahead.value.real);
          break;
        case LOGICAL:
          value = p21_Logical(ahead.value.integer);
          break;
        case ENUM:
          value = p21_Enumeration(&ahead.value.text);
          break;
        case STRING:
          value = p21_String(&ahead.value.text);
          break;
        case BINARY:
          value = p21_Binary(&ahead.value.text);
          break;
        case ENTITY_NAME:
          value = p21_EntityReference(&ahead.value.text);
          break;
        default:
          break;
      }
      // A parameter is complete: it joins the innermost list, or the record.
      if (open == 0) {
        parameters = parameterSeen ? p21_NextParameter(&parameters, &value) : p21_FirstParameter(&value);
        parameterSeen = true;
      } else {
        const int k = open - 1;
        lists[k] = entrySeen[k] ? p21_NextListEntry(&lists[k], &value) : p21_FirstListEntry(&value);
        entrySeen[k] = true;
      }
    }
  } catch (...) {
    p21_KeepException();
    p21_ReleaseValue(value);
    for (int k = open - 1; k >= 0; --k) p21_ReleaseList(lists[k]);
    p21_ReleaseParameters(parameters);
    readAheadGiven = 0;
    p21_DropUngivenTokens();
    return 1;
  }
recordDone:
  readAheadCount = readAheadGiven = 0;
  p21_Value next;
  const int token = p21_EvaluatedToken(&next);
  if (token == SEMICOLON) {
    try {
      p21_InstanceEvaluated(&record);
    } catch (...) {
      p21_KeepException();
      p21_ReleaseRecord(record);
      return 1;
    }
    return 0;
  }
  // A syntax error: the record goes first, then the token read instead.
  p21_ReleaseRecord(record);
  if (TokenOwnsTextWhenEvaluating(token)) std::free(next.text);
  return 1;
}
