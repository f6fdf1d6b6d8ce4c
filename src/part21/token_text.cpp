/*
 * Turns the token that NextToken has just delivered into one line of text, taking its value from
 * the shared TokenValue; the parse mode decides which values are printed and which texts are freed
 * here.
 */
#include "part21/token_text.h"

#include <cstdio>
#include <cstdlib>

#include "part21/scanner.h"
#include "runtime/input_file.h"

std::string TakeTokenText(int token, int parseMode) {
  std::string text = TokenName(token);
  const bool evaluating = parseMode == cct_EVALUATE;
  const bool scanning = parseMode == cct_SEARCH || parseMode == cct_SCAN;
  char number[64];
  // Nulling the pointer after the free keeps the freed text from being read or freed again through
  // TokenValue.
  auto appendOwned = [&text]() {
    if (TokenValue.text) text.append(" ").append(TokenValue.text);
    else text.append(" ");
    std::free(TokenValue.text);
    TokenValue.text = nullptr;
  };
  switch (token) {
    case ENTITY_NAME:
      if (evaluating) appendOwned();
      else text.append(" ").append(TokenValue.text ? TokenValue.text : "");
      break;
    case KEYWORD:
      text.append(" ").append(TokenValue.text ? TokenValue.text : "");
      break;
    case INTEGER:
    case LOGICAL:
      std::snprintf(number, sizeof number, " %d", static_cast<int>(TokenValue.integer));
      text += number;
      break;
    case REAL:
      std::snprintf(number, sizeof number, " %g", TokenValue.real);
      text += number;
      break;
    case ENUM:
    case STRING:
    case BINARY:
    case USER_DEFINED_KEYWORD:
      if (evaluating) appendOwned();
      break;
    // Outside the two scanning modes the position is left out, and the line is just the token's
    // name.
    case EQUALS:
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
