#include "part21/scanner.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
    ScannerUseGeneralRulesOnly(false);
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

  // What a caller can see after the last token: the line counter, where
  // the next character comes from (characters given back count as not yet
  // read), whether the input has ended, the start state and the depth.
  std::string State() const {
    return "line=" + std::to_string(file_->line) + " at=" + std::to_string(file_->Tell() - file_->unputCount) +
           (file_->inputEnded ? " ended" : "") + " state=" + std::to_string(static_cast<int>(ScannerStartState())) +
           " depth=" + std::to_string(ScannerDepth());
  }

  // Every token with its value (reals to the last bit) and the state behind
  // it, then the reports, read the quick way or by the general rules alone.
  std::string Trace(const std::string& bytes, int mode, bool generalRulesOnly) {
    CapturedReports reports;
    ResetScanner();
    ScannerUseGeneralRulesOnly(generalRulesOnly);
    Open(bytes, mode);
    std::string all;
    try {
      for (int i = 0; i < 1000000; ++i) {
        int token = NextToken();
        all += TakeTokenText(token, mode);
        if (token == REAL) {
          char bits[64];
          std::snprintf(bits, sizeof bits, " %a", TokenValue.real);
          all += bits;
        }
        all += " (" + State() + ")\n";
        if (token == 0) break;
      }
    } catch (const cct_GenericException&) {
      all += "raised (" + State() + ")";
    }
    ScannerUseGeneralRulesOnly(false);
    return all + "reports: " + reports.Text();
  }

  // The quick reading must agree with the general rules, whether a token
  // ends inside the buffer or at its end.
  void ExpectQuickAsGeneral(const std::string& input, int mode, bool padded = true) {
    for (const std::string& bytes : {input, padded ? input + std::string(200, ' ') : input}) {
      std::string quick = Trace(bytes, mode, false);
      EXPECT_EQ(quick, Trace(bytes, mode, true)) << "input: " << bytes;
    }
  }

  ScratchDir dir_;
  std::unique_ptr<cct_InputFile> file_;
};

// A definition read in one step, as its six tokens would print.
std::string PlainDefinitionText(const ScannedDefinition& d) {
  return "ENTITY_NAME " + std::string(d.name) + "|EQUALS offset=" + std::to_string(d.position.offset) +
         " line=" + std::to_string(d.position.line) + "|KEYWORD " + d.keyword + "|LEFT_PAREN|RIGHT_PAREN|SEMICOLON";
}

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
  ExpectQuickAsGeneral(GetParam().input, cct_EVALUATE, GetParam().padded);
  ExpectQuickAsGeneral(GetParam().input, cct_SCAN, GetParam().padded);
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
        Case{"EntityNameKeepsLeadingZeros", "#05", "ENTITY_NAME 05|END"},
        Case{"TenDigitsAfterNumberSign", "#1234567890", "ENTITY_NAME 123456789|INTEGER 0|END"},
        Case{"NumberSignWithoutDigits", "#;", "SEMICOLON|END"},
        Case{"SectionKeywords", "HEADER;DATA;ENDSEC;ENDSCOPE;",
             "HEADER|SEMICOLON|DATA|SEMICOLON|ENDSEC|SEMICOLON|ENDSCOPE|SEMICOLON|END"},
        Case{"PlainWordsAreKeywords", "SCOPE ISO END ENDSECX", "KEYWORD scope|KEYWORD iso|KEYWORD end|KEYWORD endsecx|END"},
        // Keywords are mostly read 32 bytes at a time; section keywords
        // have one of three lengths.
        Case{"KeywordsAroundThirtyTwoCharacters",
             std::string(31, 'A') + "(" + std::string(32, 'B') + "(" + std::string(33, 'C') + "(EDGE;DATAS;HEADER_;ENDSCOPE(",
             "KEYWORD " + std::string(31, 'a') + "|LEFT_PAREN|KEYWORD " + std::string(32, 'b') + "|LEFT_PAREN|KEYWORD " +
                 std::string(33, 'c') + "|LEFT_PAREN|KEYWORD edge|SEMICOLON|KEYWORD datas|SEMICOLON|KEYWORD header_|"
                 "SEMICOLON|ENDSCOPE|LEFT_PAREN|END"},
        // The second block is read only for a keyword that fills the first
        // (the two keywords before grow both keyword buffers).
        Case{"KeywordsAroundSixteenCharacters",
             "X;Y;" + std::string(15, 'P') + "(" + std::string(16, 'Q') + "(" + std::string(17, 'R') + "_1;",
             "KEYWORD x|SEMICOLON|KEYWORD y|SEMICOLON|KEYWORD " + std::string(15, 'p') + "|LEFT_PAREN|KEYWORD " +
                 std::string(16, 'q') + "|LEFT_PAREN|KEYWORD " + std::string(17, 'r') + "_1|SEMICOLON|END"},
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
        Case{"NumberForms", "1. +3 -0.0 .5 007 -12.50E+02 3.E-1",
             "REAL 1|INTEGER 3|REAL -0|INTEGER 5|INTEGER 7|REAL -1250|REAL 0.3|END"},
        Case{"LongDigitRuns", "123456789012345678901234567890.5 -00000000000000000000000000000000001",
             "REAL 1.23457e+29|INTEGER -1|END"},
        Case{"IntegerEdges", "-2147483648 +2147483647 -0", "INTEGER -2147483648|INTEGER 2147483647|INTEGER 0|END"},
        Case{"ExponentCut", "1.5E+X 2.E-\n3.E7", "REAL 1.5|KEYWORD e|KEYWORD x|REAL 2|KEYWORD e|REAL 3e+07|END"},
        // Each token here is followed by a line feed, which the general rules
        // read (and count) before they give it back; the semicolons start
        // each next token afresh.
        Case{"LineFeedBehindEachToken", "#1\n;A\n;12\n;1.5\n;1.5E3\n;1.E\n;.E.\n;.T.\n;'a'\n;*\n;$\n;/\n;)\n;",
             "ENTITY_NAME 1|SEMICOLON|KEYWORD a|SEMICOLON|INTEGER 12|SEMICOLON|REAL 1.5|SEMICOLON|REAL 1500|"
             "SEMICOLON|REAL 1|KEYWORD e|SEMICOLON|ENUM e|SEMICOLON|LOGICAL 1|SEMICOLON|STRING a|SEMICOLON|"
             "REDEFINE|SEMICOLON|MISSING|SEMICOLON|SLASH|SEMICOLON|RIGHT_PAREN|SEMICOLON|END"},
        Case{"LineFeedBehindLongNames", "#12345678\n;#123456789\n;",
             "ENTITY_NAME 12345678|SEMICOLON|ENTITY_NAME 123456789|SEMICOLON|END"},
        Case{"NulBehindEachToken", std::string("A\0#1", 4), "KEYWORD a|END"},
        Case{"NulAfterANumber", std::string("12\0A;", 5), "INTEGER 12|END"},
        Case{"NulAfterAString", std::string("'a'\0A;", 6), "STRING a|END"},
        Case{"NulAfterAName", std::string("#12\0A;", 6), "ENTITY_NAME 12|END"},
        // The two keywords before grow both keyword buffers, so that the
        // third is read 32 bytes at once.
        Case{"NulAfterAKeywordReadInOneBlock", std::string("X;Y;AB\0(1);", 11),
             "KEYWORD x|SEMICOLON|KEYWORD y|SEMICOLON|KEYWORD ab|END"},
        Case{"NulInsideALongString", "'" + std::string(20, 'A') + std::string("\0B';", 4),
             "KEYWORD " + std::string(20, 'a') + "|END"},
        Case{"NulInsideAComment", std::string("/* \0 */A", 9), "END"},
        Case{"SlashOpensNoCommentAlone", "/ X */Y", "SLASH|KEYWORD x|KEYWORD y|END"},
        Case{"CommentsAndCarriageReturns", "/**/A/***/\r\rB/* x\n*/;/*/ */C", "KEYWORD a|KEYWORD b|SEMICOLON|KEYWORD c|END"},
        // A carriage return that no line feed follows ends a line too; the
        // trace compares the lines token by token.
        Case{"CarriageReturnLineEnds", "A\r#1\r12\r1.5\r'a'\r.E.\r/* \r\r\n */B\r\n\r'x\ry'\r(1,\r2)",
             "KEYWORD a|ENTITY_NAME 1|INTEGER 12|REAL 1.5|STRING a|ENUM e|KEYWORD b|STRING x\ry|LEFT_PAREN|INTEGER 1|"
             "COMMA|INTEGER 2|RIGHT_PAREN|END"},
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
                      // Long strings are searched and copied sixteen bytes at a time.
                      Case{"LongStrings",
                           "'" + std::string(17, 'a') + "''" + std::string(15, 'b') + "\\\\N\\\\" + std::string(16, 'c') +
                               "\\\\" + "' '" + std::string(40, 'd') + "' '" + std::string(16, 'e') + "'''",
                           "STRING " + std::string(17, 'a') + "'" + std::string(15, 'b') + std::string(16, 'c') +
                               "\\|STRING " + std::string(40, 'd') + "|STRING " + std::string(16, 'e') + "'|END"},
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

  ExpectQuickAsGeneral("#1=A('ab\nX;'c''\n'", cct_EVALUATE);
  ExpectQuickAsGeneral("#1=A('" + std::string(30, 'a') + "\nX;'" + std::string(20, 'b') + "''\n'", cct_EVALUATE);
  ExpectQuickAsGeneral("\n'ab\nX", cct_SCAN);

  // Inside a swallowed list a string ends at its line end just the same,
  // and one that runs into the end of the input gives back all but its
  // opening apostrophe, or all behind its last complete string.
  reports.Clear();
  EXPECT_EQ(Tokens("#1=A('x)\n);#2=B();", cct_SCAN),
            "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
            "ENTITY_NAME 2|EQUALS offset=14 line=2|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END");
  EXPECT_EQ(reports.Text(), "\nError: While reading STEP file: Unterminated String in STEP-File Line 2\n");
  EXPECT_EQ(Tokens("#1=A('ab''c);", cct_SCAN), "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END");
  EXPECT_EQ(Tokens("#1=A('ab(c);", cct_SCAN), "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|END");
  for (const char* list : {"#1=A('x)\n);#2=B();", "#1=A('ab''c);", "#1=A('ab(c);", "#1=A(('a\r\n)',\n'b)\r)\n);"})
    ExpectQuickAsGeneral(list, cct_SCAN);
}

// A string that runs into the end of the input inside a swallowed list
// gives back what follows its last complete string; past the give-back
// stack's capacity that is reported, by the quick reading as by the rules.
TEST_F(ScannerTest, StringRunningIntoTheEndOfAListGivesBackAsTheRules) {
  // The doubled apostrophe once or twice in the first block, and across
  // the end of the first block.
  const std::string pairAcrossBlocks = "(('" + std::string(14, 'x') + "''";
  for (const std::string& opening : {std::string("(('''"), std::string("(('''''"), std::string("('''"), pairAcrossBlocks})
    for (size_t letters : {35, 36, 37, 38})
      for (size_t blanks : {63, 64, 65})
        ExpectQuickAsGeneral(opening + std::string(letters, 'a') + std::string(blanks, ' '), cct_SCAN, false);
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
  ExpectQuickAsGeneral(GetParam().input, cct_SCAN, GetParam().padded);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScanTokens,
    ::testing::Values(
        Case{"ExampleLine", kExampleLine,
             "ENTITY_NAME 12|EQUALS offset=4 line=1|KEYWORD foo|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"PositionAfterBlanksAndLines", "\n\n#7 = X((1,2),\n'a''b');\n#8=Y();",
             "ENTITY_NAME 7|EQUALS offset=6 line=3|KEYWORD x|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 8|EQUALS offset=28 line=5|KEYWORD y|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"DeepAndLongLists",
             "#1=A(" + std::string(40, '(') + "1" + std::string(40, ')') + ",(" + std::string(70, 'x') + "(\n)\n" +
                 std::string(17, '(') + std::string(19, ')') + ";#2=B();",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|ENTITY_NAME 2|"
             "EQUALS offset=202 line=3|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"NoTextValues", "'ab' .E. \"1\" !U", "STRING|ENUM|BINARY|USER_DEFINED_KEYWORD|END"},
        // Inside a list only parentheses, line feeds and the NUL byte count;
        // other control bytes pass.
        // Inside a list only parentheses, strings, comments, line ends and
        // the NUL byte count; other control bytes pass. The carriage return
        // before the comma ends a line.
        Case{"ControlBytesInsideAList", "#1=A(\x02(\x08\n)\x0A\t\r,\x01\x0B);\n#2=B();",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 2|EQUALS offset=22 line=5|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},

        // A string or comment inside a list is passed whole: its parentheses
        // do not count.
        Case{"ParenthesisInsideAString", "#1=CHANNEL(')');\n#2=B();",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD channel|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 2|EQUALS offset=20 line=2|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"OpenParenthesisInsideAString", "#3=CHANNEL('Drill (6 mm');\n#4=B(1);",
             "ENTITY_NAME 3|EQUALS offset=3 line=1|KEYWORD channel|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 4|EQUALS offset=30 line=2|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"ParenthesisInsideAComment", "#5=CHANNEL(/* ) */'c');\n#6=B();",
             "ENTITY_NAME 5|EQUALS offset=3 line=1|KEYWORD channel|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 6|EQUALS offset=27 line=2|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"PairsSlashesAndCommentMarksInStrings",
             "#1=A('it''s (', '/* (', '''', 'a/b)', /* ' ( */ (('x)'),'*/'), /**/ '(', /*/ ) */ 2);\n#2=B();",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 2|EQUALS offset=89 line=2|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"LinesInsideCommentsInAList", "#1=A(/* (\n(\r(\r\n */ 1);#2=B();",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 2|EQUALS offset=25 line=4|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        // Definitions sharing a line, and what may follow the semicolon.
        Case{"TwoDefinitionsOnALine", "#1=CHANNEL('a');#2=CHANNEL('b');",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD channel|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 2|EQUALS offset=19 line=1|KEYWORD channel|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"},
        Case{"CarriageReturnLineEnds", "#1=A(1,\r2);\r#2=B('x');\r\n#3=C();\r",
             "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 2|EQUALS offset=15 line=3|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|"
             "ENTITY_NAME 3|EQUALS offset=27 line=4|KEYWORD c|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END"}),
    [](const auto& info) { return std::string(info.param.name); });

// The common tokens of a data section have a quick reading of their own,
// which must stand back to the general rules wherever the input ends: every
// cut of a few definitions is read both ways.
TEST_F(ScannerTest, EveryCutOfADataSectionReadsAsByTheRules) {
  const std::string sections[] = {
      "#1=A(1);\n#22=BC_D((2,#1),'x(');\n/* c */\n#333=E();\n#4=F(.G.,\n(3.5E1));\n\n#5 =H(*)\n;#6=$;\r\n#7=I()",
      // strings and comments holding parentheses, shared lines, lone
      // carriage returns, an unterminated string, numbers out of range
      "#1=A('x)',(/* ) */2));#2=B('(''');\r#3=C(\r'y');\r/* c */#4=D('a\n)b');\n#5=E(1.E400,99999999999);"};
  for (const std::string& section : sections)
    for (size_t n = 0; n <= section.size(); ++n)
      for (int mode : {cct_SCAN, cct_EVALUATE}) ExpectQuickAsGeneral(section.substr(0, n), mode);
}

// A scanned name is copied sixteen bytes at a time where the buffer holds
// them behind its digits, and digit by digit closer to the end; both must
// give the digits alone, with or without a definition read in one step.
TEST_F(ScannerTest, NamesNearTheEndOfTheBuffer) {
  for (const std::string name : {"#7", "#0042", "#123456789"}) {
    for (size_t tail = 0; tail <= 20; ++tail) {
      std::string behind = tail == 0 ? "" : "=" + std::string(tail - 1, 'X');
      ExpectQuickAsGeneral(name + behind, cct_SCAN, false);
      std::string definition = name + "=A(" + std::string(tail, '1') + ");";
      ExpectQuickAsGeneral(definition, cct_SCAN, false);
      Open(definition, cct_SCAN);
      ScannedDefinition d{};
      ASSERT_TRUE(ScanPlainDefinition(d)) << definition;
      EXPECT_STREQ(d.name, name.c_str() + 1) << definition;
    }
  }
  EXPECT_EQ(Tokens("#12=ABCDEFGHIJKLMNOP", cct_SCAN), "ENTITY_NAME 12|EQUALS offset=4 line=1|KEYWORD abcdefghijklmnop|END");
}

// The text of a keyword stays as it was up to the next keyword, whether
// each is read in place, by the general rules (a line feed right behind
// sends it there), in one step with its definition, or drafted for a step
// that then declines.
TEST_F(ScannerTest, KeywordTextLastsUntilTheNextKeyword) {
  // A step is tried before every token; #2 and #4 are drafted and declined.
  Open("#1=AB(1);\n#2=CDE\n(2)\n#3=F(3);GH\n;#4=IJ(4;" + std::string(200, ' '), cct_SCAN);
  std::vector<std::string> keywords;
  const char* kept = nullptr;
  std::string text;
  ScannedDefinition d{};
  for (int call = 0; call < 40; ++call) {
    int token = KEYWORD;
    const char* keyword = nullptr;
    if (ScanPlainDefinition(d)) {
      keyword = d.keyword;
    } else if ((token = NextToken()) == KEYWORD) {
      keyword = TokenValue.text;
    } else if (kept) {
      ASSERT_STREQ(kept, text.c_str()) << "call " << call;
    }
    if (keyword) {
      kept = keyword;
      text = keyword;
      keywords.push_back(text);
    }
    if (token == 0) break;
  }
  EXPECT_EQ(keywords, (std::vector<std::string>{"ab", "cde", "f", "gh", "ij"}));
}

// Near the counter's largest value every way of counting lines stops there:
// in place, by the general rules, and for the position of a definition.
TEST_F(ScannerTest, LinesBeyondTheCountersRangeAllGetItsLargestValue) {
  const std::string input = "#1=A(\n\n\n);\n#2\n=B(\r\n'x'\r);\n" + std::string(40, ' ');
  const std::string last = std::to_string(INT32_MAX);
  for (bool general : {false, true}) {
    CapturedReports reports;
    ResetScanner();
    ScannerUseGeneralRulesOnly(general);
    Open(input, cct_SCAN).line = INT32_MAX - 2;
    EXPECT_EQ(Remaining(cct_SCAN), "ENTITY_NAME 1|EQUALS offset=3 line=" + std::to_string(INT32_MAX - 2) +
                                       "|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|ENTITY_NAME 2|EQUALS offset=15 "
                                       "line=" + last + "|KEYWORD b|LEFT_PAREN|RIGHT_PAREN|SEMICOLON|END");
    EXPECT_EQ(file_->line, INT32_MAX);
    ScannerUseGeneralRulesOnly(false);
  }
}

TEST_F(ScannerTest, EndInsideACommentOrListKeepsTheState) {
  EXPECT_EQ(Tokens("#1=A((1,", cct_SCAN), "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|END");
  EXPECT_EQ(ScannerStartState(), cct_StartState::SKIP);
  EXPECT_EQ(ScannerDepth(), 2);
  // The next file goes on where this one stopped.
  EXPECT_EQ(Tokens("2)),X);", cct_SCAN), "RIGHT_PAREN|COMMA|KEYWORD x|RIGHT_PAREN|SEMICOLON|END");

  // A NUL byte ends the input inside a list just the same, also where the
  // list is read sixteen bytes at a time.
  for (size_t blanks : {0, 40}) {
    ResetScanner();
    EXPECT_EQ(Tokens(std::string("#1=A((\n1\0));", 13) + std::string(blanks, ' '), cct_SCAN),
              "ENTITY_NAME 1|EQUALS offset=3 line=1|KEYWORD a|LEFT_PAREN|END");
    EXPECT_EQ(ScannerDepth(), 2);
  }
  // Characters given back before the NUL byte are read again, and nothing
  // behind it: a string that runs into the NUL gives back the parenthesis
  // that opens a list, and the one that would close it lies behind.
  for (size_t blanks : {0, 40}) {
    ResetScanner();
    const std::string input = std::string("'(x\0)X", 6) + std::string(blanks, ' ');
    EXPECT_EQ(Tokens(input, cct_SCAN), "LEFT_PAREN|END");
    EXPECT_EQ(ScannerDepth(), 1);
    ExpectQuickAsGeneral(input, cct_SCAN, false);
  }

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

struct Reported {
  const char* name;
  std::string input;
  std::string tokens;
  std::string reports;  // with @N for the location of line N
};
std::ostream& operator<<(std::ostream& os, const Reported& c) { return os << c.name; }

class ReportedTokens : public ScannerTest, public ::testing::WithParamInterface<Reported> {};

// Tokens whose reading is reported, in both modes and read both ways.
TEST_P(ReportedTokens, GiveTheirTokensAndReports) {
  for (int mode : {cct_EVALUATE, cct_SCAN}) {
    for (const std::string& bytes : {GetParam().input, GetParam().input + std::string(200, ' ')}) {
      CapturedReports reports;
      ResetScanner();
      EXPECT_EQ(Tokens(bytes, mode), GetParam().tokens) << mode;
      std::string expected = GetParam().reports;
      for (size_t at; (at = expected.find('@')) != std::string::npos;)
        expected.replace(at, 2, "\"" + std::string(file_->path) + "\", line " + expected.substr(at + 1, 1) + ":  ");
      EXPECT_EQ(reports.Text(), expected) << mode;
    }
    ExpectQuickAsGeneral(GetParam().input, mode);
  }
}

const std::string kRange = "\nError: While reading STEP file: @";
INSTANTIATE_TEST_SUITE_P(
    Numbers, ReportedTokens,
    ::testing::Values(
        // The value stays clamped for the token list; the parser leaves it unset.
        Reported{"IntegersBeyond32Bits", "2147483648\n-2147483649 4294967296\r18446744073709551617 99999999999",
                 "INTEGER 2147483647|INTEGER -2147483648|INTEGER 2147483647|INTEGER 2147483647|INTEGER 2147483647|END",
                 kRange + "1\n\tNumber out of range: 2147483648; the value is left unset." + kRange +
                     "2\n\tNumber out of range: -2147483649; the value is left unset." + kRange +
                     "2\n\tNumber out of range: 4294967296; the value is left unset." + kRange +
                     "3\n\tNumber out of range: 18446744073709551617; the value is left unset." + kRange +
                     "3\n\tNumber out of range: 99999999999; the value is left unset."},
        Reported{"RealsBeyondTheDoubles", "1.E400\n-2.5E+309;1.E-400 1.7976931348623157E308",
                 "REAL inf|REAL -inf|SEMICOLON|REAL 0|REAL 1.79769e+308|END",
                 kRange + "1\n\tNumber out of range: 1.E400; the value is left unset." + kRange +
                     "2\n\tNumber out of range: -2.5E+309; the value is left unset."}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers read in place must be the values the decimal conversion gives
// for their text, to the last bit: edge cases, then many made-up ones.
TEST_F(ScannerTest, NumbersAreTheValuesOfTheirText) {
  std::vector<std::string> reals = {
      "0.1", "0.3", "-0.0", "+0.0", "1.", "1.E5", "2.5E-3", "9007199254740992.0", "9007199254740993.0",
      "9007199254740995.0", "123456789012345.6", "1.E22", "1.E23", "3.E22", "7.E-22", "1.5E-22", "1.5E-23",
      "0.000000000000000000001", "1.7976931348623157E308", "1.8E308", "4.9E-324", "2.2250738585072014E-308",
      "0.0E400", "1.0E-400", "12345678901234567890.0", "0.00000000000000000000000000123", "1.0E0000000000001",
      "8.589973E9", "1.0000000000000002", "0.9999999999999999"};
  std::vector<std::string> integers = {"0", "-0", "+7", "2147483647", "2147483648", "-2147483648", "-2147483649",
                                       "4294967295", "4294967296", "99999999999999999999999"};
  uint32_t seed = 2024;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 5000; ++i) {
    std::string text = (next() >> 9) % 3 == 0 ? "-" : "";
    int whole = 1 + static_cast<int>((next() >> 8) % 12), fraction = static_cast<int>((next() >> 8) % 12);
    for (int d = 0; d < whole; ++d) text += static_cast<char>('0' + (next() >> 8) % 10);
    text += '.';
    for (int d = 0; d < fraction; ++d) text += static_cast<char>('0' + (next() >> 8) % 10);
    if ((next() >> 8) % 2) text += "E" + std::to_string(static_cast<int>((next() >> 8) % 61) - 30);
    reals.push_back(text);
    integers.push_back(std::to_string(static_cast<int64_t>(next()) * static_cast<int64_t>(next() % 5)));
  }
  std::string bytes;
  for (const std::string& r : reals) bytes += r + ",";
  for (const std::string& n : integers) bytes += n + ",";
  CapturedReports reports;
  Open(bytes + std::string(200, ' '), cct_EVALUATE);
  for (const std::string& r : reals) {
    ASSERT_EQ(NextToken(), REAL) << r;
    double expected = std::strtod(r.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&TokenValue.real, &expected, sizeof expected), 0) << r << " gave " << TokenValue.real;
    EXPECT_EQ(TokenValueOutOfRange(), std::isinf(expected)) << r;
    ASSERT_EQ(NextToken(), COMMA);
  }
  for (const std::string& n : integers) {
    ASSERT_EQ(NextToken(), INTEGER) << n;
    long long v = std::strtoll(n.c_str(), nullptr, 10);
    EXPECT_EQ(TokenValue.integer, v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v) << n;
    EXPECT_EQ(TokenValueOutOfRange(), v > INT32_MAX || v < INT32_MIN) << n;
    ASSERT_EQ(NextToken(), COMMA);
  }
}

// A program that takes the user's locale (the Qt viewer does) must read
// reals as they are written, with a point, where the locale's decimal mark
// is a comma. The locale is compiled into the test's own folder.
TEST_F(ScannerTest, RealsReadTheSameUnderADecimalCommaLocale) {
  const std::string locales = dir_.Path("locales");
  std::filesystem::create_directories(locales);
  const std::string make = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "localedef or the de_DE locale source is not installed";
  ::setenv("LOCPATH", locales.c_str(), 1);
  const bool set = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  ::unsetenv("LOCPATH");
  if (!set) GTEST_SKIP() << "the compiled de_DE locale could not be set";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  for (bool general : {false, true}) {
    ScannerUseGeneralRulesOnly(general);
    Open("1.5,-2.25E1,12345678901234567890.5,0.1," + std::string(40, ' '), cct_EVALUATE);
    for (double expected : {1.5, -22.5, 12345678901234567890.5, 0.1}) {
      ASSERT_EQ(NextToken(), REAL) << expected;
      EXPECT_EQ(TokenValue.real, expected) << (general ? "general rules" : "quick reading");
      ASSERT_EQ(NextToken(), COMMA);
    }
  }
  std::setlocale(LC_ALL, "C");
}

struct Plain {
  const char* name;
  std::string input;
  bool taken;  // read in one step
};
std::ostream& operator<<(std::ostream& os, const Plain& c) { return os << c.name; }

class PlainDefinition : public ScannerTest, public ::testing::WithParamInterface<Plain> {
 protected:
  std::string Next(int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
      int token = NextToken();
      all += (all.empty() ? "" : "|") + TakeTokenText(token, cct_SCAN);
      if (token == 0) break;
    }
    return all;
  }
};

// After one attempt the scanner stands exactly where the six tokens, read by
// the general rules, leave it; or the attempt declined and changed nothing.
// Either way the tokens behind it are the same.
TEST_P(PlainDefinition, TakesExactlyWhatTheSixTokensTake) {
  CapturedReports reports;
  for (const std::string& tail : {std::string(), "\n#99=Z();" + std::string(200, ' ')}) {
    const std::string input = GetParam().input + tail;
    ResetScanner();
    ScannerUseGeneralRulesOnly(true);
    Open(input, cct_SCAN);
    const std::string before = State();
    const std::string six = Next(6);
    const std::string afterSix = State();
    const std::string rest = Remaining(cct_SCAN);
    const std::string byRules = reports.Take();
    ScannerUseGeneralRulesOnly(false);

    ResetScanner();
    Open(input, cct_SCAN);
    ScannedDefinition d{};
    bool taken = ScanPlainDefinition(d);
    EXPECT_EQ(taken, GetParam().taken) << "tail: " << tail.size();
    if (taken) {
      EXPECT_EQ(PlainDefinitionText(d), six);
      EXPECT_EQ(State(), afterSix);
      EXPECT_EQ(d.position.entityID, 0);
      EXPECT_EQ(TokenValue.text, d.keyword);
      EXPECT_EQ(Remaining(cct_SCAN), rest);
    } else {
      EXPECT_EQ(State(), before);
      EXPECT_EQ(Next(6), six);
      EXPECT_EQ(Remaining(cct_SCAN), rest);
    }
    EXPECT_EQ(reports.Take(), byRules);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PlainDefinition,
    ::testing::Values(
        Plain{"Plain", "#12=FOO(1,'ab');", true}, Plain{"EmptyList", "#1=A();", true},
        Plain{"NestedLists", "#1=A((1,2),((3)),(),'x');", true},
        Plain{"DeepLists", "#1=A(" + std::string(40, '(') + "\n" + std::string(40, ')') + ",(\n(1)));", true},
        Plain{"DeepListLeftOpen", "#1=A(" + std::string(40, '(') + std::string(40, ')') + ";", false},
        Plain{"StringWithPairsAndSemicolons", "#1=A('it''s; done;',.X.);", true},
        // Parentheses inside strings or comments are left to the reading
        // token by token.
        Plain{"StringWithPairsParenthesesAndSemicolons", "#1=A('it''s (;) done;',.X.);", false},
        Plain{"UnbalancedParenthesisInAString", "#1=A('x)',3);", false},
        Plain{"CommentInsideTheList", "#1=A(1 /* c, ( ) */,2);", false},
        Plain{"ParenthesisInACommentInTheList", "#1=A(/* ) */ 1);", false},
        Plain{"StringsAndCommentsAtTheBufferEnd", "#1=A('x)'/*)*/)" + std::string(14, ' ') + ";", false},
        Plain{"StringsAcrossBlocks", "#1=A('" + std::string(20, 'x') + "',('" + std::string(30, 'y') + "''z'),'',2);", true},
        Plain{"UnterminatedStringInTheList", "#1=A('x)\n);", false},
        Plain{"OpenCommentInTheList", "#1=A(/* ) ", false},
        Plain{"CarriageReturnsEndingLines", "\r#1\r=\rA\r(\r1,'a'\r)\r;\r", true},
        Plain{"BlanksTabsAndLinesBetween", "\n\n #1 \t=\n A \n(\n1,\n2\n)\n ;", true},
        Plain{"CarriageReturns", "\r\n#1\r\n=\r\nA\r\n(\r\n)\r\n;", true},
        Plain{"CommentsBeforeAndBetween", "/* head */\n#1/**/=/* k\n */A/***/(1)/* */;", true},
        Plain{"OpenComment", "/* head\n#1=A();", false}, Plain{"SlashAlone", "/ #1=A();", false},
        Plain{"SlashBeforeACommentEnd", "/ x */#1=A();", false},
        Plain{"EndInsideTheList", "#1=A(1,2", false}, Plain{"EndInsideAString", "#1=A('abc", false},
        Plain{"EndBeforeTheSemicolon", "#1=A(1)", false}, Plain{"NulInsideTheList", std::string("#1=A(1\0);", 9), false},
        Plain{"NulBeforeTheName", std::string("\0#1=A();", 8), false},
        Plain{"NineDigitName", "#123456789=A();", true}, Plain{"TenDigitName", "#1234567890=A();", false},
        Plain{"LeadingZerosKept", "#007=A();", true}, Plain{"NumberSignAlone", "#=A();", false},
        Plain{"LongKeyword", "#1=" + std::string(300, 'K') + "_9();", true},
        Plain{"LowerCaseKeyword", "#1=foo();", false}, Plain{"LowerCaseLetterInTheKeyword", "#1=FOo();", false},
        Plain{"SectionKeyword", "#1=DATA();", false}, Plain{"LongerThanASectionKeyword", "#1=HEADERS();", true},
        Plain{"ScopeIsAKeyword", "#1=SCOPE(1);", true}, Plain{"ScopeMark", "#1=&SCOPE #2=A();", false},
        Plain{"FileBracket", "#1=ISO-10303-21;", false}, Plain{"MissingSemicolon", "#1=A()\n#2=B();", false},
        Plain{"MissingEquals", "#1 A();", false}, Plain{"MissingList", "#1=A;", false},
        Plain{"ComplexInstance", "#1=(A()B());", false}, Plain{"UserKeyword", "#1=!USER(1);", false},
        Plain{"Redefinition", "#1=*;", false}, Plain{"KeywordFirst", "A(1);", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the scanner is not at the start of a token in its NORMAL state, or
// not scanning, the attempt declines and changes nothing.
TEST_F(ScannerTest, PlainDefinitionDeclinesOutsideAPlainStart) {
  ScannedDefinition d{};
  auto declines = [&](const std::string& before) {
    EXPECT_FALSE(ScanPlainDefinition(d)) << before;
    EXPECT_EQ(State(), before);
  };
  Open("1.E+ #1=A();", cct_SCAN);
  EXPECT_EQ(NextToken(), REAL);  // "E+ " given back
  declines(State());
  EXPECT_EQ(Remaining(cct_SCAN), "KEYWORD e|ENTITY_NAME 1|EQUALS offset=8 line=1|KEYWORD a|LEFT_PAREN|RIGHT_PAREN|"
                                 "SEMICOLON|END");

  // A keyword read for an attempt that then declines leaves the text of
  // the last keyword token alone.
  Open("A #1=BBBB(1", cct_SCAN);
  EXPECT_EQ(NextToken(), KEYWORD);
  const char* keyword = TokenValue.text;
  declines(State());
  EXPECT_STREQ(keyword, "a");

  Open("#1=A();", cct_EVALUATE);
  declines(State());
  Open("#1=A((", cct_SCAN);
  Remaining(cct_SCAN);
  Open("#1=A();", cct_SCAN);
  declines(State());  // inside the list the previous file left open
  ResetScanner();
  Open("/* open", cct_SCAN);
  Remaining(cct_SCAN);
  Open("#1=A();", cct_SCAN);
  declines(State());  // inside a comment
  ResetScanner();
  Open(std::string("A\0#1=A();", 9), cct_SCAN);
  Remaining(cct_SCAN);
  declines(State());  // after the NUL byte
  file_.reset();
  cct_CurrentInputFile = nullptr;
  EXPECT_FALSE(ScanPlainDefinition(d));
}

// The first pass reads definition by definition where it can and token by
// token elsewhere; the two must give the same tokens, also where a
// definition crosses the end of the input file's window into a mapped file.
TEST_F(ScannerTest, ReadingInStepsGivesTheTokensOfReadingTokens) {
  auto tokens = [this](const std::string& path, bool steps) {
    ResetScanner();
    file_ = std::make_unique<cct_InputFile>(path.c_str());
    file_->parseMode = cct_SCAN;
    cct_CurrentInputFile = file_.get();
    std::string all;
    ScannedDefinition d{};
    for (;;) {
      if (steps && ScanPlainDefinition(d)) {
        for (char c : PlainDefinitionText(d)) all += c == '|' ? '\n' : c;
        all += '\n';
        continue;
      }
      int token = NextToken();
      all += TakeTokenText(token, cct_SCAN) + "\n";
      if (token == 0) return all;
    }
  };
  // Plain definitions among ones whose strings and comments hold
  // parentheses, definitions sharing lines, and carriage returns.
  static const char* const kTricky[] = {"=A('x)(''',/* ) ' */(1,'(;'));",
                                        "=B(/* ( */'a/b',\r(2));\r",
                                        "=C('twenty characters (' , ('))')) ; /* c */\n",
                                        "=D('tab\tin(', 'it''s'' (' )\t",
                                        "=E(\r\n'q)',\r\n3);\r\n"};
  std::string big = "ISO-10303-21;\nDATA;\n";
  int definitions = 0;
  for (int i = 1; big.size() < (size_t{9} << 20) / 2; ++i, ++definitions) {
    big += "#" + std::to_string(i);
    big += i % 11 < 5 ? kTricky[i % 11]
                      : "=CARTESIAN_POINT('p''" + std::to_string(i) + "',(0.5,-1.25,12.0));\n" +
                            (i % 7 == 0 ? "/* a comment */\n" : "");
  }
  std::vector<std::string> paths = {dir_.Write("big.stp", big + "ENDSEC;\nEND-ISO-10303-21;\n")};
  {
    // The made-up file by the general rules alone, too.
    ScannerUseGeneralRulesOnly(true);
    const std::string general = tokens(paths[0], false);
    ScannerUseGeneralRulesOnly(false);
    EXPECT_EQ(tokens(paths[0], false), general);
    int names = 0;
    for (size_t at = 0; (at = general.find("\nENTITY_NAME ", at)) != std::string::npos; ++at) ++names;
    EXPECT_EQ(names, definitions);
  }
  if (std::filesystem::is_directory(STEPNC_CORPUS))
    for (const auto& entry : std::filesystem::directory_iterator(STEPNC_CORPUS))
      if (entry.path().extension() == ".stp") paths.push_back(entry.path().string());
  for (const std::string& path : paths) {
    // Compared line by line: a difference in a large file shows where it is.
    std::istringstream inSteps(tokens(path, true)), byTokens(tokens(path, false));
    std::string step, token;
    for (int line = 1; std::getline(byTokens, token); ++line) {
      std::getline(inSteps, step);
      ASSERT_EQ(step, token) << path << ", token line " << line;
    }
    EXPECT_FALSE(std::getline(inSteps, step)) << path;
  }
  if (paths.size() == 1) GTEST_SKIP() << "only the made-up file: no sample files in " << STEPNC_CORPUS;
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
