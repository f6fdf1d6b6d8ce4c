// The decoding of exchange-file strings: each directive, its edge cases,
// and what stays as written when a directive is not well formed.
#include <gtest/gtest.h>

#include "viewer/exchange_string.h"

namespace {

struct Case {
  const char* raw;       // as between the apostrophes in the file
  const char* expected;  // UTF-8
};

const Case kCases[] = {
    {"", ""},
    {"plain text", "plain text"},
    {"it''s", "it's"},
    {"a\\\\b", "a\\b"},
    {"\\\\X\\\\E9", "\\X\\E9"},  // an escaped backslash starts no directive
    {"caf\\X\\E9", "caf\xC3\xA9"},
    {"\\X\\e9", "\xC3\xA9"},
    {"\\X\\41\\X\\7A", "Az"},
    {"\\X\\G1", "\\X\\G1"},
    {"\\X\\4", "\\X\\4"},
    {"Ma\\S\\_e", "Ma\xC3\x9F" "e"},  // \S\_ is 0xDF of ISO 8859-1
    {"\\PB\\\\S\\1", "\xC4\x85"},        // 0xB1 of ISO 8859-2: a with ogonek
    {"\\PE\\\\S\\0", "\xD0\x90"},        // 0xB0 of ISO 8859-5: Cyrillic A
    {"\\PB\\x\\PA\\\\S\\1", "x\xC2\xB1"},
    {"\\PC\\\\S\\%", "\xEF\xBF\xBD"},    // 0xA5 is no character in ISO 8859-3
    {"\\PJ\\", "\\PJ\\"},
    {"\\S\\", "\\S\\"},
    {"\\X2\\03A903C9\\X0\\!", "\xCE\xA9\xCF\x89!"},
    {"\\X2\\D83DDE00\\X0\\", "\xF0\x9F\x98\x80"},  // a surrogate pair
    {"\\X2\\D83D\\X0\\", "\xEF\xBF\xBD"},
    {"\\X2\\\\X0\\", ""},
    {"\\X2\\03A9", "\\X2\\03A9"},
    {"\\X2\\03A\\X0\\", "\\X2\\03A\\X0\\"},
    {"\\X4\\0001F600\\X0\\", "\xF0\x9F\x98\x80"},
    {"\\X4\\00110000\\X0\\", "\xEF\xBF\xBD"},
    {"\\N\\", "\\N\\"},
    {"M\xC3\xBC" "ller", "M\xC3\xBC" "ller"},
};

TEST(ExchangeString, DecodesEachDirective) {
  for (const Case& c : kCases) EXPECT_EQ(DecodeExchangeString(c.raw), c.expected) << c.raw;
}

}  // namespace
