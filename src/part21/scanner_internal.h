// What the scanner's general rules, its readings in place and its reading
// of plain definitions share: the character classes, the scanner's state
// and the making of token values. Only the scanner's files include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "part21/scanner.h"
#include "runtime/input_file.h"

namespace p21scan {

// The section keywords have tokens of their own, in their order.
struct SectionKeyword {
  const char* text;
  int token;
};
constexpr SectionKeyword kSectionKeywords[] = {
    {"DATA", DATA}, {"ENDSCOPE", ENDSCOPE}, {"ENDSEC", ENDSEC}, {"HEADER", HEADER}};

using Class = bool[256];

struct Classes {
  Class blank{}, notStar{}, keyChar{}, digit{}, stringItem{}, hex{}, upper{};
  // Comment text that a reading in place passes without a second look:
  // no star, no carriage return (a line end or not, by what follows it).
  Class commentText{};
  // What lies between two tokens without being one: blanks and the
  // carriage return that the rules drop on its own.
  Class gap{};
  // The general rules read one character beyond many matches and give it
  // back; a line end read that way is counted at once and a NUL byte ends
  // the input at once, so an in-place reading stands back before either.
  Class unsafeAhead{};
  // The bytes that matter inside a swallowed list: parentheses, line ends
  // (counted), the NUL byte (the end of the input), and the apostrophe and
  // slash that may open a string or a comment, passed whole.
  unsigned char skipStop[256]{};
  // By the first letter of a keyword read 32 bytes at once, the lengths
  // (bits 1 to 31) that could make a section keyword, and bit 32: no end
  // within the 32 bytes.
  uint64_t keywordDeclines[256]{};
  // A line end or a NUL byte right behind a keyword, or a hyphen that
  // could go on to the exchange-file keywords.
  Class keywordStop{};
  char lower[256]{};
  Classes() {
    for (uint64_t& d : keywordDeclines) d = uint64_t{1} << 32;
    for (const SectionKeyword& k : kSectionKeywords)
      keywordDeclines[static_cast<unsigned char>(k.text[0])] |= uint64_t{1} << std::strlen(k.text);
    keywordStop[0] = keywordStop[static_cast<unsigned char>('\n')] = keywordStop[static_cast<unsigned char>('-')] = true;
    keywordStop[static_cast<unsigned char>('\r')] = true;
    for (int c = 0; c < 256; ++c) lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    skipStop[0] = 4;
    skipStop[static_cast<unsigned char>('\n')] = 1;
    skipStop[static_cast<unsigned char>('(')] = 2;
    skipStop[static_cast<unsigned char>(')')] = 3;
    skipStop[static_cast<unsigned char>('\'')] = 5;
    skipStop[static_cast<unsigned char>('/')] = 5;
    skipStop[static_cast<unsigned char>('\r')] = 5;
    unsafeAhead[0] = true;
    unsafeAhead[static_cast<unsigned char>('\n')] = true;
    unsafeAhead[static_cast<unsigned char>('\r')] = true;
    for (int c = 1; c < 256; ++c) {
      bool isUpper = c >= 'A' && c <= 'Z';
      bool isDigit = c >= '0' && c <= '9';
      blank[c] = c == ' ' || c == '\t' || c == '\n';
      gap[c] = blank[c] || c == '\r';
      notStar[c] = c != '*';
      commentText[c] = c != '*' && c != '\r';
      keyChar[c] = isUpper || isDigit || c == '_';
      digit[c] = isDigit;
      stringItem[c] = c != '\'' && c != '\n';
      hex[c] = isDigit || (c >= 'A' && c <= 'F');
      upper[c] = isUpper;
    }
  }
};
extern const Classes kClass;

extern bool g_generalRulesOnly;
// Which way NextToken's front goes, kept with every change of the start
// state so that one test serves a call: 0 reads in place in the NORMAL
// state, 2 in the SKIP state, anything else by the full reading.
extern constinit thread_local int g_lane;
struct StartState {
  cct_StartState now = cct_StartState::NORMAL;
  StartState& operator=(cct_StartState s) {
    now = s;
    g_lane = g_generalRulesOnly ? 1 : static_cast<int>(s);
    return *this;
  }
  operator cct_StartState() const { return now; }
};
static_assert(static_cast<int>(cct_StartState::NORMAL) == 0 && static_cast<int>(cct_StartState::SKIP) == 2);
extern constinit thread_local StartState g_state;
extern constinit thread_local int g_depth;

// The scanner's buffers of this thread are freed when it ends.
void ReleaseBuffersWithThread();

// Grows as needed: keywords, numbers and strings of any length are read.
struct Buffer {
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  void Reserve(size_t n) {
    if (n <= capacity) return;
    if (!data) ReleaseBuffersWithThread();
    size_t grown = capacity ? capacity : 256;
    while (grown < n) grown *= 2;
    char* bigger = static_cast<char*>(std::realloc(data, grown));
    if (!bigger) return;
    data = bigger;
    capacity = grown;
  }
  void Append(const void* bytes, size_t n) {
    Reserve(length + n + 1);
    if (length + n + 1 > capacity) return;
    std::memcpy(data + length, bytes, n);
    length += n;
  }
  void Append(int c) {
    char ch = static_cast<char>(c);
    Append(&ch, 1);
  }
  // A zero-terminated view of the text.
  char* Text() {
    Reserve(length + 1);
    if (!data) return const_cast<char*>("");
    data[length] = 0;
    return data;
  }
  void Release() {
    std::free(data);
    data = nullptr;
    length = capacity = 0;
  }
};
extern constinit thread_local Buffer g_text;
// The keyword buffer and the draft of the next keyword trade places through
// these pointers: copying the buffers themselves would read a draft's
// fields back in one wide load just after they were written one by one,
// which waits for the writes to land.
extern constinit thread_local Buffer g_keywordBuffers[2];
extern constinit thread_local int g_keywordAt;
inline Buffer& KeywordBuffer() { return g_keywordBuffers[g_keywordAt]; }
inline Buffer& DraftBuffer() { return g_keywordBuffers[g_keywordAt ^ 1]; }

inline bool Evaluating(const cct_InputFile* f) { return f->parseMode == cct_EVALUATE; }
inline bool Scanning(const cct_InputFile* f) { return f->parseMode == cct_SEARCH || f->parseMode == cct_SCAN; }

// A NUL byte ends the input for good, like the end of the file, until the
// file is repositioned; characters given back before it are still read.
inline int Get(cct_InputFile* f) {
  if (f->unputCount == 0 && f->inputEnded) return 0;
  int c = f->GetChar();
  if (c == 0) f->inputEnded = true;
  return c;
}

// The token of a section keyword; 0 for any other text.
inline int SectionToken(const char* text, size_t n) {
  const auto& kTable = kSectionKeywords;
  if ((n == 4 || n == 6 || n == 8) && (text[0] == 'D' || text[0] == 'E' || text[0] == 'H')) {
    size_t low = 0, high = sizeof kTable / sizeof kTable[0];
    while (low < high) {
      size_t mid = (low + high) / 2;
      int cmp = std::strncmp(text, kTable[mid].text, n);
      if (cmp == 0) cmp = kTable[mid].text[n] == 0 ? 0 : -1;
      if (cmp == 0) return kTable[mid].token;
      if (cmp < 0)
        high = mid;
      else
        low = mid + 1;
    }
  }
  return 0;
}

// While scanning, the name's text stays in the scanner (a definition's
// name is wanted only until the parser has recorded it); otherwise the
// receiver owns a copy.
extern constinit thread_local char g_name[16];
char* NameText(const cct_InputFile* f, const char* digits, size_t n);

// The same from the buffer, which mostly holds sixteen bytes from the
// digits on: copied whole, they cost no call to a copy of any length.
inline char* NameTextInPlace(const cct_InputFile* f, const unsigned char* digits, size_t n, const unsigned char* end) {
  if (!Scanning(f) || end - digits < 16) return NameText(f, reinterpret_cast<const char*>(digits), n);
  std::memcpy(g_name, digits, sizeof g_name);
  g_name[n] = 0;
  return g_name;
}

// Whether the last INTEGER or REAL held more than its value can: such a
// number is reported, and the value it carries (clamped to 32 bits, or an
// infinity) is not to be taken.
extern constinit thread_local bool g_outOfRange;
void ReportOutOfRange(cct_InputFile* f, int32_t line, const char* text, size_t n);
double ReadDecimal(const char* text);
double ToReal(cct_InputFile* f, int32_t line, double value, const char* text, size_t n);

// For the words of enumerations and user keywords.
char* LowerCopy(const char* text, size_t n);
// Two apostrophes or two backslashes stand for one; the double-backslash
// forms of the N and F directives vanish; everything else stays as written.
char* DecodeString(const char* s, size_t n);

// The equals sign of a definition: in the scan modes it tells where the
// definition's right-hand side starts.
inline int Equals(cct_InputFile* f) {
  if (Scanning(f)) TokenValue.position = DefinitionPosition{f->Tell(), f->line, 0};
  return EQUALS;
}

// In the scan modes a parameter list is swallowed up to its closing
// parenthesis.
inline int LeftParen(cct_InputFile* f) {
  if (Scanning(f)) {
    ++g_depth;
    g_state = cct_StartState::SKIP;
  }
  return LEFT_PAREN;
}

// Only a keyword that is taken becomes the keyword buffer, so a reading
// that stands back leaves the last keyword's text as it was.
inline char* TakeDraftKeyword() {
  g_keywordAt ^= 1;
  return KeywordBuffer().data;
}

// One match attempt by the general rules: a token, 0 at the end of the
// input, or -1 when the match yields no token.
int MatchByRules(cct_InputFile* f);

// Swallowed list text read in place (scanner_in_place.cpp).
const unsigned char* SkipListFrom(const unsigned char* p, const unsigned char* end, int32_t* lines, int* depth);

}  // namespace p21scan
