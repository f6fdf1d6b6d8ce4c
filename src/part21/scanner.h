// The exchange-file scanner: turns the characters of the current input file
// into the parser's tokens, one per call.
//
//   #12=FOO(1,'ab');   ENTITY_NAME EQUALS KEYWORD LEFT_PAREN INTEGER COMMA
//                      STRING RIGHT_PAREN SEMICOLON
//
// What a token carries depends on the input file's parse mode: in EVALUATE
// every value is built; in SEARCH and SCAN texts of strings, enumerations,
// binaries and user keywords are not, EQUALS carries where the definition
// stands, and a parameter list is swallowed whole (LEFT_PAREN RIGHT_PAREN).
#pragma once

#include <cstddef>
#include <cstdint>

// Token codes as the parser numbers them; 0 is the end of the input.
enum cct_Token {
#define STEPNC_TOKEN(name, number, value, spelling) name = number,
#include "part21/tokens.def"
#undef STEPNC_TOKEN
};

constexpr int kTokenCount = 0
#define STEPNC_TOKEN(name, number, value, spelling) +1
#include "part21/tokens.def"
#undef STEPNC_TOKEN
    ;

// What a token's value is (tokens.def tells each).
enum class cct_TokenValue { NONE, NAME, OWNED_TEXT, KEYWORD, INTEGER, REAL, POSITION };

constexpr cct_TokenValue TokenValueKind(int token) {
  switch (token) {
#define STEPNC_TOKEN(name, number, value, spelling) \
  case name:                                        \
    return cct_TokenValue::value;
#include "part21/tokens.def"
#undef STEPNC_TOKEN
    default:
      return cct_TokenValue::NONE;
  }
}

// Whether the token's text is malloc'ed and the receiver's to free when
// read in EVALUATE; the scan modes keep every text in the scanner or make
// none. One bit per token, so that the test costs no branch per kind.
constexpr uint64_t kTokensOwningText = 0
#define STEPNC_TOKEN(name, number, value, spelling)                                            \
  | (cct_TokenValue::value == cct_TokenValue::NAME || cct_TokenValue::value == cct_TokenValue::OWNED_TEXT \
         ? uint64_t{1} << (number - ENTITY_NAME)                                                 \
         : 0)
#include "part21/tokens.def"
#undef STEPNC_TOKEN
    ;
static_assert(kTokenCount <= 64);
constexpr bool TokenOwnsTextWhenEvaluating(int token) {
  const unsigned bit = static_cast<unsigned>(token - ENTITY_NAME);
  return bit < 64 && ((kTokensOwningText >> bit) & 1) != 0;
}

// Whether TokenValue.text is the token's, read while evaluating or not.
constexpr bool TokenCarriesText(int token, bool evaluating) {
  const cct_TokenValue v = TokenValueKind(token);
  return v == cct_TokenValue::NAME || v == cct_TokenValue::KEYWORD || (evaluating && v == cct_TokenValue::OWNED_TEXT);
}

// Where one instance definition stands: the offset just after its equals
// sign, the line there, and the entity identifier that the parser fills in
// (0 for an entity the schema does not know). Offsets are 64-bit so that
// files beyond 2 GiB keep exact positions.
struct DefinitionPosition {
  int64_t offset;
  int32_t line;
  int32_t entityID;
};

// The value of the last token, as tokens.def tells for each token. A token
// without a value leaves the slot as the previous one left it.
union cct_TokenSlot {
  int32_t integer;
  double real;
  char* text;
  DefinitionPosition position;
};
extern constinit thread_local cct_TokenSlot TokenValue;

// After an INTEGER or REAL token: whether its text lies beyond what its value
// can hold (99999999999, 1.E400). The scanner has reported it with its line;
// the value it carries is clamped and is not to be taken.
bool TokenValueOutOfRange();

// After a KEYWORD token: its text, the text's length, which the scanner
// knows, and how many bytes from the text on may be read (the length and
// the terminator at least).
struct cct_KeywordText {
  const char* text;
  size_t length;
  size_t readable;
};
cct_KeywordText TokenKeyword();

// The next token of cct_CurrentInputFile, or 0 at the end of the input (and
// on every later call until the file is repositioned). Raises
// cct_GenericException when more characters must be given back than the
// input file can hold.
int NextToken();

// A data-section definition of the plain form  #12=KEYWORD(...);  read in one
// step while scanning (SEARCH or SCAN mode).
struct ScannedDefinition {
  const char* name;      // what the ENTITY_NAME token's text would be; scanner-owned, valid until the next scanner call
  const char* keyword;   // what the KEYWORD token's text would be; scanner-owned, same lifetime
  DefinitionPosition position;  // exactly what the EQUALS token would carry (entityID 0)
};
// When the input at the current position would give, token by token in the
// current mode, exactly ENTITY_NAME EQUALS KEYWORD LEFT_PAREN RIGHT_PAREN
// SEMICOLON (the list swallowed as the SKIP state does) with no report along
// the way, consumes exactly those characters, leaving the input file (offset,
// line counter, unput stack, end-of-input flag) and the scanner (start state,
// depth, TokenValue as it stands after the SEMICOLON) exactly as NextToken
// would have after the SEMICOLON, and returns true. Otherwise consumes and
// changes nothing and returns false, and the caller reads the tokens.
bool ScanPlainDefinition(ScannedDefinition& out);

// After a located definition's semicolon: drops the one character behind
// it when that is white space (a line end, a blank or a tab), and leaves
// anything else, such as the next definition on the same line, to be read.
void DropBlankAfterDefinition();

// The token's name as the parser's table spells it ("ENTITY_NAME"), "END"
// for 0, and "?" for anything else.
const char* TokenName(int token);

enum class cct_StartState { NORMAL, COMMENT, SKIP };

// The scanner keeps its start state and parenthesis depth from one parse
// to the next, also across files; these let tests see and reset them.
cct_StartState ScannerStartState();
int ScannerDepth();
void ResetScanner();
// With this on, every token is read by the scanner's general rules and
// ScanPlainDefinition declines; tests compare that reading with the quick
// one, which must agree in every token, value, line and position.
void ScannerUseGeneralRulesOnly(bool on);
