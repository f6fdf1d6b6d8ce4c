// One token as a line of text, the form `stepnc tokens` prints:
//   ENTITY_NAME 12    EQUALS offset=17 line=1    REAL 2.5    END
#pragma once

#include <string>

// Describes the token just returned by NextToken, read in the given parse
// mode, and frees the value that the receiver owns.
std::string TakeTokenText(int token, int parseMode);
