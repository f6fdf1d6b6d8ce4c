// The reading of plain records without the automaton (plain_record.cpp),
// and what it and the grammar's actions (parser_actions.cpp) hand each
// other. Only those two files include it.
#pragma once

#include <cstdint>

#include "part21/parser_actions.h"
#include "runtime/input_file.h"

namespace p21_plain {

// The tokens that the evaluation of a plain record read ahead, each with the
// line counter as it stood after it. When the record turns out not to be
// plain, the automaton is handed them first, with those lines, so that it
// sees the tokens and lines it would have read itself.
struct ReadAhead {
  int token = 0;
  int32_t line = 0;
  p21_Value value{};
};
constexpr int kMaxReadAhead = 512;
extern constinit thread_local ReadAhead readAhead[kMaxReadAhead];
extern constinit thread_local int readAheadCount;
extern constinit thread_local int readAheadGiven;

}  // namespace p21_plain

inline bool p21_ReadAheadPending() { return p21_plain::readAheadGiven < p21_plain::readAheadCount; }
inline void p21_ResetReadAhead() { p21_plain::readAheadCount = p21_plain::readAheadGiven = 0; }
// The next token read ahead, with the line counter as it stood after it.
inline int p21_GiveReadAhead(p21_Value* value, cct_InputFile* reader) {
  const p21_plain::ReadAhead& ahead = p21_plain::readAhead[p21_plain::readAheadGiven++];
  *value = ahead.value;
  reader->line = ahead.line;
  return ahead.token;
}

// Reads ahead a record  KEYWORD(...)  of the plain form; true when it was
// read whole, and p21_EvaluatePlainRecord then makes it. Otherwise false,
// and the automaton is handed the tokens read.
bool p21_ReadPlainRecord();
// Returns what the automaton would have returned for the record.
int p21_EvaluatePlainRecord();
// Frees the texts of the tokens read ahead that the automaton did not take.
void p21_DropUngivenTokens();

// From the grammar's actions: a token's value as the automaton's slot
// holds it, read while evaluating; the next such token; a keyword kept for
// the rest of the parse call; the reader's line counter.
void p21_FillEvaluatedValue(int token, p21_Value* value);
int p21_EvaluatedToken(p21_Value* value);
// A copy of the KEYWORD token's text that lasts as long as the record's.
const char* p21_KeepKeyword();
int32_t p21_ReaderLine();
