// The scanner's general rules: the reference reading of every token,
// character by character through cct_InputFile (GetChar, Unput), reading
// one character beyond a match where the rules need it and giving it back.
// The readings in place (scanner_in_place.cpp, plain_definition.cpp) must
// equal what these give.
#include "part21/scanner.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>
#include <utility>

#include "part21/byte_blocks.h"
#include "part21/scanner_internal.h"
#include "runtime/diagnostics.h"
#include "runtime/input_file.h"

constinit thread_local cct_TokenSlot TokenValue;

using namespace p21scan;

namespace p21scan {

#if STEPNC_BYTE_BLOCKS
using namespace byte_blocks;
#endif

bool g_generalRulesOnly = false;
constinit thread_local int g_lane = 0;
constinit thread_local StartState g_state;
constinit thread_local int g_depth = 0;
constinit thread_local Buffer g_text;
constinit thread_local Buffer g_keywordBuffers[2];
constinit thread_local int g_keywordAt = 0;
const Classes kClass;
constinit thread_local char g_name[16];
constinit thread_local bool g_outOfRange = false;

void ReleaseBuffersWithThread() {
  // The buffers themselves stay plain data, so that reaching them costs no
  // call on every token; this one object ends with the thread instead.
  struct Releasing {
    ~Releasing() {
      g_text.Release();
      g_keywordBuffers[0].Release();
      g_keywordBuffers[1].Release();
    }
  };
  static thread_local Releasing releasing;
  (void)releasing;
}

}  // namespace p21scan

namespace {

// Reads the longest run of characters in the class; the run is appended to
// g_text when asked. Returns the character that ended it, already read
// (0 at the end of the input); the caller gives it back.
int Run(cct_InputFile* f, const Class& cls, bool keep) {
  for (;;) {
    if (f->unputCount > 0) {
      int c = Get(f);
      if (!cls[c]) return c;
      if (keep) g_text.Append(c);
      continue;
    }
    if (f->inputEnded) return 0;
    const unsigned char* start = f->BufferPos();
    const unsigned char* end = f->BufferEnd();
    if (start == end) {
      if (!f->Refill()) {
        f->inputEnded = true;
        return 0;
      }
      continue;
    }
    const unsigned char* p = start;
    int32_t lines = 0;
    while (p < end && cls[*p]) {
      if (*p == '\r') {
        // Whether it ends a line is the next byte's to tell.
        if (end - p < 2) break;
        lines += p[1] != '\n';
      } else {
        lines += *p == '\n';
      }
      ++p;
    }
    if (keep) g_text.Append(start, static_cast<size_t>(p - start));
    f->line += lines;
    f->Advance(static_cast<size_t>(p - start));
    if (p == end) continue;
    int c = Get(f);
    if (!cls[c]) return c;
    if (keep) g_text.Append(c);
  }
}

// Gives back characters read beyond the match, last one first, so that the
// next match reads them again in their order.
void GiveBack(cct_InputFile* f, const char* chars, size_t n) {
  while (n > 0) f->Unput(static_cast<unsigned char>(chars[--n]));
}

char* Copy(const char* text, size_t n) {
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  copy[n] = 0;
  return copy;
}

// Lower-cases a run of keyword characters (upper-case letters, digits and
// underscores, all below 0x80) eight at a time: a byte is a letter when
// adding to it carries into its top bit for 'A' but not for 'Z' + 1, and no
// addition carries into the next byte.
void LowerWord(char* s, size_t n) {
  auto lower8 = [](char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    const uint64_t ones = 0x0101010101010101ull;
    uint64_t letters = (w + ones * (0x80 - 'A')) & ~(w + ones * (0x80 - 'Z' - 1)) & ones * 0x80;
    w |= letters >> 2;
    std::memcpy(at, &w, 8);
  };
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) s[i] = kClass.lower[static_cast<unsigned char>(s[i])];
    return;
  }
  // The last word overlaps the one before it; lowering twice changes nothing.
  for (size_t i = 0; i + 8 < n; i += 8) lower8(s + i);
  lower8(s + n - 8);
}

}  // namespace

namespace p21scan {

char* LowerCopy(const char* text, size_t n) {
  char* copy = Copy(text, n);
  if (copy) LowerWord(copy, n);
  return copy;
}

char* DecodeString(const char* s, size_t n) {
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  size_t i = 0;
#if STEPNC_BYTE_BLOCKS
  // Most strings hold neither: they are copied sixteen bytes at a time up
  // to the first apostrophe or backslash (what the block stored beyond it
  // is written over).
  while (n - i >= 16) {
    Block block = Load(s + i);
    Store(out + i, block);
    unsigned specials = Mask(Or(Equal(block, '\''), Equal(block, '\\')));
    if (specials) {
      i += static_cast<size_t>(__builtin_ctz(specials));
      break;
    }
    i += 16;
  }
#endif
  size_t o = i;
  while (i < n) {
    char ch = s[i];
    if (ch != '\'' && ch != '\\') {
      out[o++] = ch;
      ++i;
      continue;
    }
    if (ch == '\\' && n - i >= 5 && s[i + 1] == '\\' && (s[i + 2] == 'N' || s[i + 2] == 'n' ||
                                                          s[i + 2] == 'F' || s[i + 2] == 'f') &&
        s[i + 3] == '\\' && s[i + 4] == '\\') {
      i += 5;
      continue;
    }
    out[o++] = ch;
    i += (i + 1 < n && s[i + 1] == ch) ? 2 : 1;
  }
  out[o] = 0;
  return out;
}

char* NameText(const cct_InputFile* f, const char* digits, size_t n) {
  if (!Scanning(f)) return Copy(digits, n);
  std::memcpy(g_name, digits, n);
  g_name[n] = 0;
  return g_name;
}

// Reported with the line the number stands on, which a line end read
// behind it may already have left.
void ReportOutOfRange(cct_InputFile* f, int32_t line, const char* text, size_t n) {
  g_outOfRange = true;
  const int32_t now = f->line;
  f->line = line;
  cct_Diagnostics().Begin(cct_ERROR + cct_READING_STEP).Location(f).Text("\n\tNumber out of range: ")
      << std::string_view(text, n) << "; the value is left unset.";
  f->line = now;
}

// Reals are read in the C locale whatever the process has chosen: a program
// that sets the user's locale (the Qt viewer does) would otherwise read 1.5
// as 1 where the decimal mark is a comma.
double ReadDecimal(const char* text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

// Decimal overflow gives an infinity; a value too small for a double is
// zero or near it, which stays.
double ToReal(cct_InputFile* f, int32_t line, double value, const char* text, size_t n) {
  if (std::isinf(value)) ReportOutOfRange(f, line, text, n);
  return value;
}

}  // namespace p21scan

namespace {

// The lower-cased keyword in the keyword buffer ("" when it cannot grow).
char* KeepKeyword(const char* text, size_t n) {
  KeywordBuffer().Reserve(n + 1);
  if (KeywordBuffer().capacity < n + 1) return const_cast<char*>("");
  char* k = KeywordBuffer().data;
  std::memcpy(k, text, n);
  LowerWord(k, n);
  k[n] = 0;
  KeywordBuffer().length = n;
  return k;
}

int ResolveKeyword(const char* text, size_t n) {
  if (int token = SectionToken(text, n)) return token;
  TokenValue.text = KeepKeyword(text, n);
  return KEYWORD;
}

// Each Scan function starts after the first character of its match and
// returns a token, or 0 when the match yields none (the characters to read
// again have been given back).

int ScanKeyword(cct_InputFile* f, int first) {
  g_text.length = 0;
  g_text.Append(first);
  int k = Run(f, kClass.keyChar, true);
  const char* literal = nullptr;
  int token = 0;
  if (k == '-' && g_text.length == 3) {
    if (std::memcmp(g_text.data, "ISO", 3) == 0) {
      literal = "-10303-21";
      token = ISO_10303_21;
    } else if (std::memcmp(g_text.data, "END", 3) == 0) {
      literal = "-ISO-10303-21";
      token = END_ISO_10303_21;
    }
  }
  if (!literal) {
    f->Unput(k);
    return ResolveKeyword(g_text.Text(), g_text.length);
  }
  char beyond[16];
  size_t read = 0;
  beyond[read++] = '-';
  for (const char* want = literal + 1; *want; ++want) {
    int c = Get(f);
    if (c != *want) {
      f->Unput(c);
      GiveBack(f, beyond, read);
      return ResolveKeyword(g_text.Text(), g_text.length);
    }
    beyond[read++] = static_cast<char>(c);
  }
  return token;
}

// Reads an upper-case letter and the run of letters, digits and
// underscores behind it into g_text. Returns the character that ended the
// run, or -1 when there is no letter (it has been given back).
int ReadWord(cct_InputFile* f) {
  int c = Get(f);
  if (!kClass.upper[c]) {
    f->Unput(c);
    return -1;
  }
  g_text.length = 0;
  g_text.Append(c);
  return Run(f, kClass.keyChar, true);
}

int ScanDot(cct_InputFile* f) {
  int k = ReadWord(f);
  if (k < 0) return 0;
  if (k != '.') {
    f->Unput(k);
    GiveBack(f, g_text.data, g_text.length);
    return 0;
  }
  char c = g_text.data[0];
  if (g_text.length == 1 && (c == 'T' || c == 'F' || c == 'U')) {
    TokenValue.integer = c == 'T' ? 1 : c == 'F' ? 0 : -1;
    return LOGICAL;
  }
  if (Evaluating(f)) TokenValue.text = LowerCopy(g_text.data, g_text.length);
  return ENUM;
}

int ScanUserKeyword(cct_InputFile* f) {
  int k = ReadWord(f);
  if (k < 0) return 0;
  f->Unput(k);
  if (Evaluating(f)) TokenValue.text = LowerCopy(g_text.data, g_text.length);
  return USER_DEFINED_KEYWORD;
}

int ScanEntityName(cct_InputFile* f) {
  char digits[9];
  size_t n = 0;
  // Nine digits end the match: nothing can extend it, so nothing more is read.
  while (n < sizeof digits) {
    int c = Get(f);
    if (!kClass.digit[c]) {
      f->Unput(c);
      break;
    }
    digits[n++] = static_cast<char>(c);
  }
  if (n == 0) return 0;
  TokenValue.text = NameText(f, digits, n);
  return ENTITY_NAME;
}

// Values beyond 32 bits are clamped to the nearest 32-bit value (strtoll
// itself saturates at 64 bits) and reported.
int32_t ToInteger(cct_InputFile* f, int32_t line, const char* text, size_t n) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX || v < INT32_MIN) ReportOutOfRange(f, line, text, n);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int ScanNumber(cct_InputFile* f, int first) {
  g_outOfRange = false;
  const int32_t line = f->line;
  g_text.length = 0;
  g_text.Append(first);
  if (first == '+' || first == '-') {
    int c = Get(f);
    if (!kClass.digit[c]) {
      f->Unput(c);
      return 0;
    }
    g_text.Append(c);
  }
  int k = Run(f, kClass.digit, true);
  if (k != '.') {
    f->Unput(k);
    TokenValue.integer = ToInteger(f, line, g_text.Text(), g_text.length);
    return INTEGER;
  }
  g_text.Append('.');
  k = Run(f, kClass.digit, true);
  if (k == 'E') {
    int sign = Get(f);
    bool hasSign = sign == '+' || sign == '-';
    int digit = hasSign ? Get(f) : sign;
    if (kClass.digit[digit]) {
      g_text.Append('E');
      if (hasSign) g_text.Append(sign);
      g_text.Append(digit);
      f->Unput(Run(f, kClass.digit, true));
    } else {
      f->Unput(digit);
      if (hasSign) f->Unput(sign);
      f->Unput('E');
    }
  } else {
    f->Unput(k);
  }
  const double value = ReadDecimal(g_text.Text());
  TokenValue.real = ToReal(f, line, value, g_text.data, g_text.length);
  return REAL;
}

int ScanString(cct_InputFile* f) {
  g_text.length = 0;
  // The length of the text of the longest complete string seen so far: its
  // closing apostrophe could also open an apostrophe pair that then runs
  // into the end of the input.
  long complete = -1;
  for (;;) {
    int k = Run(f, kClass.stringItem, true);
    if (k == '\'') {
      int next = Get(f);
      if (next == '\'') {
        complete = static_cast<long>(g_text.length);
        g_text.Append("''", 2);
        continue;
      }
      f->Unput(next);
      if (Evaluating(f)) TokenValue.text = DecodeString(g_text.data ? g_text.data : "", g_text.length);
      return STRING;
    }
    if (k == '\n') {
      g_text.Append('\n');
      char message[96];
      std::snprintf(message, sizeof message, "Unterminated String in STEP-File Line %d\n", static_cast<int>(f->line));
      cct_Diagnostics().Begin(cct_ERROR + cct_READING_STEP).Text(message);
      if (Evaluating(f)) TokenValue.text = Copy(g_text.data, g_text.length);
      return STRING;
    }
    if (complete < 0) {
      // No string ends anywhere: only the apostrophe is dropped.
      GiveBack(f, g_text.data, g_text.length);
      return 0;
    }
    size_t n = static_cast<size_t>(complete);
    GiveBack(f, g_text.data + n + 1, g_text.length - n - 1);
    if (Evaluating(f)) TokenValue.text = DecodeString(g_text.data, n);
    return STRING;
  }
}

int ScanBinary(cct_InputFile* f) {
  int c = Get(f);
  if (c < '0' || c > '3') {
    f->Unput(c);
    return 0;
  }
  g_text.length = 0;
  g_text.Append(c);
  int k = Run(f, kClass.hex, true);
  if (k != '"') {
    f->Unput(k);
    GiveBack(f, g_text.data, g_text.length);
    return 0;
  }
  if (Evaluating(f)) TokenValue.text = Copy(g_text.data, g_text.length);
  return BINARY;
}

int ScanScope(cct_InputFile* f) {
  static const char kRest[] = "SCOPE";
  for (size_t n = 0; n < 5; ++n) {
    int c = Get(f);
    if (c != kRest[n]) {
      f->Unput(c);
      GiveBack(f, kRest, n);
      return 0;
    }
  }
  return SCOPE;
}

void SkipDirective(cct_InputFile* f) {
  int c = Get(f);
  if (c == 'N' || c == 'F') {
    int d = Get(f);
    if (d == '\\') return;
    f->Unput(d);
  }
  f->Unput(c);
}

// A comment inside a swallowed list, after its slash and star: read up to
// and with the star and slash that end it; false when the input ends first.
bool SkipComment(cct_InputFile* f) {
  for (;;) {
    int c = Run(f, kClass.notStar, false);
    while (c == '*') c = Get(f);
    if (c == '/') return true;
    if (c == 0) return false;
  }
}

// Inside a swallowed list only parentheses count; a string (as the rules
// read one, up to its line end when it is not closed) and a comment are
// passed whole, and everything else is skipped, line ends counted.
int SkipList(cct_InputFile* f, int c) {
  for (;;) {
    switch (c) {
      case '(':
        ++g_depth;
        break;
      case ')':
        if (--g_depth <= 0) {
          g_depth = 0;
          g_state = cct_StartState::NORMAL;
          return RIGHT_PAREN;
        }
        break;
      case '\'':
        ScanString(f);
        break;
      case '/': {
        int d = Get(f);
        if (d != '*') {
          f->Unput(d);
          break;
        }
        if (!SkipComment(f)) return 0;
        break;
      }
      default:
        break;
    }
    if (f->unputCount == 0 && !f->inputEnded && !g_generalRulesOnly) {
      const unsigned char* start = f->BufferPos();
      int32_t lines = 0;
      const unsigned char* p = SkipListFrom(start, f->BufferEnd(), &lines, &g_depth);
      f->line += lines;
      f->Advance(static_cast<size_t>(p - start));
      if (g_depth <= 0) {
        g_depth = 0;
        g_state = cct_StartState::NORMAL;
        return RIGHT_PAREN;
      }
    }
    c = Get(f);
    if (c == 0) return 0;
  }
}

int ScanNormal(cct_InputFile* f, int c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
      f->Unput(Run(f, kClass.blank, false));
      return 0;
    case '/': {
      int d = Get(f);
      if (d == '*') {
        g_state = cct_StartState::COMMENT;
        return 0;
      }
      f->Unput(d);
      return SLASH;
    }
    case '*': {
      int d = Get(f);
      if (d == '/') return 0;
      f->Unput(d);
      return REDEFINE;
    }
    case '.':
      return ScanDot(f);
    case '!':
      return ScanUserKeyword(f);
    case '#':
      return ScanEntityName(f);
    case '\'':
      return ScanString(f);
    case '"':
      return ScanBinary(f);
    case '&':
      return ScanScope(f);
    case '\\':
      SkipDirective(f);
      return 0;
    case '=':
      return Equals(f);
    case ';':
      return SEMICOLON;
    case ',':
      return COMMA;
    case '(':
      return LeftParen(f);
    case ')':
      return RIGHT_PAREN;
    case '$':
      return MISSING;
    default:
      if (kClass.upper[c]) return ScanKeyword(f, c);
      if (kClass.digit[c] || c == '+' || c == '-') return ScanNumber(f, c);
      return 0;  // lower-case letters, carriage returns and other bytes
  }
}

}  // namespace

namespace p21scan {

__attribute__((noinline)) int MatchByRules(cct_InputFile* f) {
  int c = Get(f);
  if (c == 0) return 0;
  switch (g_state) {
    case cct_StartState::COMMENT:
      if (c == '*') {
        int d = Get(f);
        if (d == '/')
          g_state = cct_StartState::NORMAL;
        else
          f->Unput(d);
      } else {
        f->Unput(Run(f, kClass.notStar, false));
      }
      return -1;
    case cct_StartState::SKIP:
      return SkipList(f, c);
    case cct_StartState::NORMAL:
      break;
  }
  int token = ScanNormal(f, c);
  return token ? token : -1;
}

}  // namespace p21scan

bool TokenValueOutOfRange() { return g_outOfRange; }

cct_KeywordText TokenKeyword() {
  const Buffer& keyword = KeywordBuffer();
  if (TokenValue.text == keyword.data) return {keyword.data, keyword.length, keyword.capacity};
  const size_t length = std::strlen(TokenValue.text);
  return {TokenValue.text, length, length + 1};
}

cct_StartState ScannerStartState() { return g_state; }
int ScannerDepth() { return g_depth; }

void ResetScanner() {
  g_state = cct_StartState::NORMAL;
  g_depth = 0;
  g_text.Release();
  KeywordBuffer().Release();
  DraftBuffer().Release();
}

void DropBlankAfterDefinition() {
  cct_InputFile* f = cct_CurrentInputFile;
  if (!f) return;
  // Mostly the line feed, looked at in place.
  if (f->unputCount == 0 && !f->inputEnded && f->BufferPos() != f->BufferEnd()) {
    unsigned char c = *f->BufferPos();
    if (c == '\n' || c == ' ' || c == '\t') {
      f->line += c == '\n';
      f->Advance(1);
      return;
    }
    if (c != '\r') return;
  }
  int c = Get(f);
  if (c != '\n' && c != '\r' && c != ' ' && c != '\t') f->Unput(c);
}

void ScannerUseGeneralRulesOnly(bool on) {
  g_generalRulesOnly = on;
  g_state = g_state.now;
}
