#include "part21/scanner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/scratch.h"
#include "part21/token_text.h"
#include "runtime/diagnostics.h"
#include "runtime/input_file.h"

namespace {

struct Case {
  const char* name;
  std::string input;
  std::string tokens;  // the token lines joined by '|', END included
  bool padded = true;  // blanks behind the input change nothing
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetScanner(); }
  void TearDown() override {
    file_.reset();
    ResetScanner();
  }

  // Opens the bytes as the current input file in the given mode.
  cct_InputFile& Open(const std::string& bytes, int mode) {
    file_.reset();
    std::string path = dir_.Write("input.stp", bytes);
    file_ = std::make_unique<cct_InputFile>(path.c_str());
    file_->parseMode = mode;
    cct_CurrentInputFile = file_.get();
    return *file_;
  }

  // Every token up to the end of the input, with its value as the driver
  // prints it.
  std::string Tokens(const std::string& bytes, int mode = cct_EVALUATE) {
    Open(bytes, mode);
    return Remaining(mode);
  }

  std::string Remaining(int mode) {
    std::string all;
    for (int i = 0; i < 1000000; ++i) {
      int token = NextToken();
      if (!all.empty()) all += '|';
      all += TakeTokenText(token, mode);
      if (token == 0) break;
    }
    return all;
  }

  ScratchDir dir_;
  std::unique_ptr<cct_InputFile> file_;
};

const std::string kExampleLine = "#12=FOO(1,2.5,'ab',.T.,.F.,.U.,.XYZ.,$,*,#3,\"0AF\");";

class EvaluateTokens : public ScannerTest, public ::testing::WithParamInterface<Case> {};

// Each case also runs with blanks behind it: short inputs end inside the
// input file's buffer, where the scanner reads by its general rules, and
// the padding sends the same text through its in-place reading.
TEST_P(EvaluateTokens, YieldsTheTokensAndValues) {
  CapturedReports reports;
  EXPECT_EQ(Tokens(GetParam().input), GetParam().tokens);
  if (GetParam().padded) {
    EXPECT_EQ(Tokens(GetParam().input + std::string(200, ' ')), GetParam().tokens);
  }
  EXPECT_EQ(reports.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EvaluateTokens,
    ::testing::Values(
        Case{"ExampleLine", kExampleLine,
             "ENTITY_NAME 12|EQUALS|KEYWORD foo|LEFT_PAREN|INTEGER 1|COMMA|REAL 2.5|COMMA|STRING ab|COMMA|"
             "LOGICAL 1|COMMA|LOGICAL 0|COMMA|LOGICAL -1|COMMA|ENUM xyz|COMMA|MISSING|COMMA|REDEFINE|COMMA|"
             "ENTITY_NAME 3|COMMA|BINARY 0AF|RIGHT_PAREN|SEMICOLON|END"},
        Case{"LongEnumerationIsNoLogical", ".TRUE. .T_. .A1_B.", "ENUM true|ENUM t_|ENUM a1_b|END"},
        Case{"DotWithoutClosingDot", ".ABC;", "KEYWORD abc|SEMICOLON|END"},
        Case{"Reals", "1. 1.E5 +2.5E-3 -0.5", "REAL 1|REAL 100000|REAL 0.0025|REAL -0.5|END"},
        Case{"ExponentWithoutPointIsNoReal", "1E5", "INTEGER 1|KEYWORD e5|END"},
        Case{"LowerCaseExponent", "1.5e3", "REAL 1.5|INTEGER 3|END"},
        Case{"ExponentWithoutDigits", "1.E+;", "REAL 1|KEYWORD e|SEMICOLON|END"},
        Case{"SignWithoutDigit", "+;-", "SEMICOLON|END"},
        Case{"IntegersBeyond32BitsAreClamped", "2147483647 2147483648 -99999999999999999999",
             "INTEGER 2147483647|INTEGER 2147483647|INTEGER -2147483648|END"},
        Case{"EntityNameKeepsLeadingZeros", "#05", "ENTITY_NAME 05|END"},
        Case{"TenDigitsAfterNumberSign", "#1234567890", "ENTITY_NAME 123456789|INTEGER 0|END"},
        Case{"NumberSignWithoutDigits", "#;", "SEMICOLON|END"},
        Case{"SectionKeywords", "HEADER;DATA;ENDSEC;ENDSCOPE;",
             "HEADER|SEMICOLON|DATA|SEMICOLON|ENDSEC|SEMICOLON|ENDSCOPE|SEMICOLON|END"},
        Case{"PlainWordsAreKeywords", "SCOPE ISO END ENDSECX", "KEYWORD scope|KEYWORD iso|KEYWORD end|KEYWORD endsecx|END"},
        Case{"FileBrackets", "ISO-10303-21;END-ISO-10303-21;", "ISO_10303_21|SEMICOLON|END_ISO_10303_21|SEMICOLON|END"},
        Case{"BrokenFileBracket", "END-ISO-10303-2;",
             "KEYWORD end|KEYWORD iso|INTEGER -10303|INTEGER -2|SEMICOLON|END"},
        Case{"ScopeMark", "&SCOPE &SCOP; &scope", "SCOPE|KEYWORD scop|SEMICOLON|END"},
        Case{"LowerCaseLettersAreDropped", "Header", "KEYWORD h|END"},
        Case{"Comment", "/* a * b */X", "KEYWORD x|END"},
        Case{"StrayCommentEndAndDirectives", "*/ \\N\\X \\F\\Y \\Q", "KEYWORD x|KEYWORD y|KEYWORD q|END"},
        Case{"SlashAndStar", "/;*;", "SLASH|SEMICOLON|REDEFINE|SEMICOLON|END"},
        Case{"UserDefinedKeyword", "!MY_KEY1 !a", "USER_DEFINED_KEYWORD my_key1|END"},
        Case{"BinaryAboveThreeIsNoBinary", "\"4AF\"", "INTEGER 4|KEYWORD af|END"},
        Case{"BinaryWithoutClosingQuote", "\"0AF;", "INTEGER 0|KEYWORD af|SEMICOLON|END"},
        Case{"CarriageReturnsChangeNothing", "#1=A;\r\n#2=B;\r\n",
             "ENTITY_NAME 1|EQUALS|KEYWORD a|SEMICOLON|ENTITY_NAME 2|EQUALS|KEYWORD b|SEMICOLON|END"},
        Case{"HighBytesAreDropped", "\xC3\xA9" "A\xFF;\x80", "KEYWORD a|SEMICOLON|END"},
        Case{"NulEndsTheInput", std::string("A;\0B;", 5), "KEYWORD a|SEMICOLON|END"},
        Case{"NulInsideAMatch", std::string("12\0003", 4), "INTEGER 12|END"},
        Case{"NulAfterGivenBackCharacters", std::string("1.E\0", 4), "REAL 1|KEYWORD e|END"},
        Case{"EndInsideAList", "#1=A(1,", "ENTITY_NAME 1|EQUALS|KEYWORD a|LEFT_PAREN|INTEGER 1|COMMA|END"},
        Case{"Empty", "", "END"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    StringDecoding, EvaluateTokens,
    ::testing::Values(Case{"DoubledApostrophe", "'it''s'", "STRING it's|END"},
                      Case{"EndsInDoubledApostrophe", "'ab'''", "STRING ab'|END"},
                      Case{"OnlyApostrophes", "''''''", "STRING ''|END"},
                      Case{"EmptyString", "''", "STRING |END"},
                      Case{"DoubledBackslash", "'a\\\\b'", "STRING a\\b|END"},
                      Case{"SingleBackslashStays", "'a\\b'", "STRING a\\b|END"},
                      Case{"NewLineDirectiveVanishes", "'x\\\\N\\\\y\\\\f\\\\z'", "STRING xyz|END"},
                      Case{"OtherDirectivesStay", "'\\X2\\00E4\\X0\\'", "STRING \\X2\\00E4\\X0\\|END"},
                      Case{"CommentMarksInside", "'/* a */'", "STRING /* a */|END"},
                      Case{"HighBytesInside", "'\xC3\xA9'", "STRING \xC3\xA9|END"},
                      Case{"PairRunningIntoTheEnd", "'ab''cd", "STRING ab|END", false},
                      Case{"ApostropheRunningIntoTheEnd", "'ABC", "KEYWORD abc|END", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, UnterminatedStringIsReportedAndReturned) {
  CapturedReports reports;
  EXPECT_EQ(Tokens("#1=A('ab\nX"), "ENTITY_NAME 1|EQUALS|KEYWORD a|LEFT_PAREN|STRING ab\n|KEYWORD x|END");
  EXPECT_EQ(reports.Text(), "\nError: While reading STEP file: Unterminated String in STEP-File Line 2\n");

  reports.Clear();
  EXPECT_EQ(Tokens("\n'ab\nX", cct_SCAN), "STRING|KEYWORD x|END");
  EXPECT_EQ(reports.Text(), "\nError: While reading STEP file: Unterminated String in STEP-File Line 3\n");
}

class ScanTokens : public ScannerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ScanTokens, SwallowListsAndRecordPositions) {
  CapturedReports reports;
  EXPECT_EQ(Tokens(GetParam().input, cct_SCAN), GetParam().tokens);
  if (GetParam().padded) {
    EXPECT_EQ(Tokens(GetParam().input + std::string(200, ' '), cct_SCAN), GetParam().tokens);
  }
  EXPECT_EQ(reports.Text(), "");
  EXPECT_EQ(ScannerStartState(), cct_StartState::NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScanTokens,
    ::testing::Values(
        Case{"ExampleLine", kExampleLine,
             "ENTITY_NAME 12|EQUALS offset=4 line=1|KEYWORD foo|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"PositionAfterBlanksAndLines", "\n\n#7 = X((1,2),'a\nb');\n#8=Y();",
             "ENTITY_NAME 7|EQUALS offset=6 line=3|KEYWORD x|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 8|EQUALS offset=26 line=5|KEYWORD y|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"NoTextValues", "'ab' .E. \"1\" !U", "STRING|ENUM|BINARY|USER_DEFINED_KEYWORD|END"},
        // Parentheses are counted without regard to strings and comments.
        Case{"ParenthesisInsideAString", "#1=A((1,2),'x)',/*)*/3);",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|COMMA|INTEGER 3|RIGHT_PAREN|"
             "SEMICOLON|END",
             false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScannerTest, EndInsideACommentOrListKeepsTheState) {
  EXPECT_EQ(Tokens("#1=A((1,", cct_SCAN), "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|END");
  EXPECT_EQ(ScannerStartState(), cct_StartState::SKIP);
  EXPECT_EQ(ScannerDepth(), 2);
  // The next file goes on where this one stopped.
  EXPECT_EQ(Tokens("2)),X);", cct_SCAN), "RIGHT_PAREN|COMMA|KEYWORD x|RIGHT_PAREN|SEMICOLON|END");

  ResetScanner();
  EXPECT_EQ(Tokens("A /* open"), "KEYWORD a|END");
  EXPECT_EQ(ScannerStartState(), cct_StartState::COMMENT);
  EXPECT_EQ(Tokens("still */B"), "KEYWORD b|END");
}

TEST_F(ScannerTest, EndOfInputIsRepeatedUntilTheFileIsRepositioned) {
  cct_InputFile& file = Open(std::string("A\0B", 3), cct_EVALUATE);
  EXPECT_EQ(Remaining(cct_EVALUATE), "KEYWORD a|END");
  EXPECT_EQ(NextToken(), 0);
  file.Seek(2);
  EXPECT_EQ(Remaining(cct_EVALUATE), "KEYWORD b|END");
}

TEST_F(ScannerTest, LongRunsAreReadWhole) {
  std::string keyword(300, 'K');
  std::string lowered(300, 'k');
  std::string longText(100000, 'x');
  std::string blanks(100000, ' ');
  CapturedReports reports;
  EXPECT_EQ(Tokens("/*" + std::string(600, 'c') + "*/X"), "KEYWORD x|END");
  EXPECT_EQ(Tokens(blanks + "\n" + blanks + "Y"), "KEYWORD y|END");
  EXPECT_EQ(Tokens(keyword + ";"), "KEYWORD " + lowered + "|SEMICOLON|END");
  EXPECT_EQ(Tokens("'" + longText + "'"), "STRING " + longText + "|END");
  EXPECT_EQ(Tokens(std::string(600, '0') + "42 " + std::string(600, '0') + "1.5"), "INTEGER 42|REAL 1.5|END");
  EXPECT_EQ(reports.Text(), "");
}

// A list longer than the input file's buffer, with line feeds on both
// sides of the buffer's end.
TEST_F(ScannerTest, ScanAcrossTheBufferKeepsLinesAndOffsets) {
  std::string list;
  for (int i = 0; i < 300000; ++i) list += i % 1000 == 0 ? "1.0,\n" : "1.0,";
  std::string input = "#1=A(" + list + "2);\n#2=B('x');";
  int lines = 1;
  for (char c : input.substr(0, input.rfind('=')))
    if (c == '\n') ++lines;
  std::string offset = std::to_string(input.rfind('=') + 1);
  EXPECT_EQ(Tokens(input, cct_SCAN), "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
                                     "ENTITY_NAME 2|EQUALS offset=" + offset + " line=" + std::to_string(lines) +
                                         "|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END");
}

struct Overflow {
  const char* name;
  std::string input;
  bool raises;
};
std::ostream& operator<<(std::ostream& os, const Overflow& c) { return os << c.name; }

class GivingBack : public ScannerTest, public ::testing::WithParamInterface<Overflow> {};

// The input file holds 100 characters given back; a match that has to give
// back more raises.
TEST_P(GivingBack, OverflowsBeyondOneHundredCharacters) {
  CapturedReports reports;
  cct_InputFile& file = Open(GetParam().input, cct_EVALUATE);
  bool raised = false;
  try {
    while (int token = NextToken()) TakeTokenText(token, cct_EVALUATE);
  } catch (const cct_GenericException&) {
    raised = true;
  }
  EXPECT_EQ(raised, GetParam().raises);
  if (GetParam().raises)
    EXPECT_EQ(reports.Text(), "\nError: Program bug: \"" + std::string(file.path) +
                                  "\", line 1:  (exchgfls)cct_InputFile::Unput\n\tOverflow of the unput buffer for "
                                  "the lex parser");
  else
    EXPECT_EQ(reports.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GivingBack,
    ::testing::Values(Overflow{"ApostropheAnd100CharactersToTheEnd", "'" + std::string(100, 'a'), false},
                      Overflow{"ApostropheAnd101CharactersToTheEnd", "'" + std::string(101, 'a'), true},
                      Overflow{"ApostropheAndAMegabyteToTheEnd", "'" + std::string(1 << 20, 'a'), true},
                      Overflow{"DotAnd99Letters", "." + std::string(99, 'A') + ";", false},
                      Overflow{"DotAnd100Letters", "." + std::string(100, 'A') + ";", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Arbitrary bytes, weighted towards the characters that start or end
// matches, must always come to an end: at the end of the input, or with the
// unput overflow for a long run that has to be given back.
TEST_F(ScannerTest, GarbageAlwaysEnds) {
  static const char kChars[] = "'\"#.=(),;/*\\!&$+-0123456789ABEFTUXaz \n\r\t\x80\xFF";
  const std::string alphabet = std::string(kChars, sizeof kChars - 1) + std::string(1, '\0');
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  CapturedReports reports;
  for (int round = 0; round < 400; ++round) {
    std::string bytes(next() % 3000, ' ');
    for (char& b : bytes)
      b = (next() >> 8) % 4 == 0 ? static_cast<char>(next() >> 16) : alphabet[(next() >> 8) % alphabet.size()];
    for (int mode : {cct_EVALUATE, cct_SCAN}) {
      ResetScanner();
      Open(bytes, mode);
      size_t tokens = 0;
      try {
        while (int token = NextToken()) {
          TakeTokenText(token, mode);
          ASSERT_LE(++tokens, bytes.size()) << "round " << round;
        }
      } catch (const cct_GenericException&) {
      }
    }
  }
}

TEST(TokenNames, FollowTheTokenTable) {
  EXPECT_STREQ(TokenName(0), "END");
  EXPECT_STREQ(TokenName(ENTITY_NAME), "ENTITY_NAME");
  EXPECT_STREQ(TokenName(USER_DEFINED_KEYWORD), "USER_DEFINED_KEYWORD");
  EXPECT_STREQ(TokenName(END_ISO_10303_21), "END_ISO_10303_21");
  EXPECT_STREQ(TokenName(ISO_10303_21), "ISO_10303_21");
  EXPECT_STREQ(TokenName(256), "?");
  EXPECT_STREQ(TokenName(281), "?");
}

}  // namespace
