/*
 * Renders the scanner's current token as one line: its name, then whatever value TokenValue holds
 * for a token of that kind. The value sits in state shared with the scanner, so the text must be
 * taken before the next token is read.
 */
#include "part21/token_text.h"

#include <cstdio>
#include <cstdlib>

#include "part21/scanner.h"
#include "runtime/input_file.h"

const char* TokenName(int token) {
  switch (token) {
    case 0:
      return "END";
#define STEPNC_TOKEN(name, number, value, spelling) \
  case name:                                        \
    return #name;
#include "part21/tokens.def"
#undef STEPNC_TOKEN
    default:
      return "?";
  }
}

std::string TakeTokenText(int token, int parseMode) {
  std::string text = TokenName(token);
  const bool evaluating = parseMode == cct_EVALUATE;
  const bool scanning = parseMode == cct_SEARCH || parseMode == cct_SCAN;
  char number[64];
  if (TokenCarriesText(token, evaluating)) {
    text.append(" ").append(TokenValue.text ? TokenValue.text : "");
    // Some texts belong to the receiver when evaluating. They are freed once copied, and the
    // pointer is nulled so that nobody reads or frees them again.
    if (evaluating && TokenOwnsTextWhenEvaluating(token)) {
      std::free(TokenValue.text);
      TokenValue.text = nullptr;
    }
    return text;
  }
  switch (TokenValueKind(token)) {
    case cct_TokenValue::INTEGER:
      std::snprintf(number, sizeof number, " %d", static_cast<int>(TokenValue.integer));
      text += number;
      break;
    case cct_TokenValue::REAL:
      std::snprintf(number, sizeof number, " %g", TokenValue.real);
      text += number;
      break;
    case cct_TokenValue::POSITION:
      // Outside the two scanning modes such a token prints as its bare name.
      if (scanning) {
        std::snprintf(number, sizeof number, " offset=%lld line=%d",
                      static_cast<long long>(TokenValue.position.offset),
                      static_cast<int>(TokenValue.position.line));
        text += number;
      }
      break;
    default:
      break;
  }
  return text;
}
