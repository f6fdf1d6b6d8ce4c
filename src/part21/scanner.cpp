#include "part21/scanner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/diagnostics.h"
#include "runtime/input_file.h"

cct_TokenSlot TokenValue;

namespace {

using Class = bool[256];

struct Classes {
  Class blank{}, notStar{}, keyChar{}, digit{}, stringItem{}, hex{}, upper{};
  // The bytes that matter inside a swallowed list: parentheses, line feeds
  // (counted) and the NUL byte (the end of the input).
  unsigned char skipStop[256]{};
  char lower[256]{};
  Classes() {
    for (int c = 0; c < 256; ++c) lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    skipStop[0] = 4;
    skipStop[static_cast<unsigned char>('\n')] = 1;
    skipStop[static_cast<unsigned char>('(')] = 2;
    skipStop[static_cast<unsigned char>(')')] = 3;
    for (int c = 1; c < 256; ++c) {
      bool isUpper = c >= 'A' && c <= 'Z';
      bool isDigit = c >= '0' && c <= '9';
      blank[c] = c == ' ' || c == '\t' || c == '\n';
      notStar[c] = c != '*';
      keyChar[c] = isUpper || isDigit || c == '_';
      digit[c] = isDigit;
      stringItem[c] = c != '\'' && c != '\n';
      hex[c] = isDigit || (c >= 'A' && c <= 'F');
      upper[c] = isUpper;
    }
  }
};
const Classes kClass;

cct_StartState g_state = cct_StartState::NORMAL;
int g_depth = 0;

// Grows as needed: keywords, numbers and strings of any length are read.
struct Buffer {
  char* data = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  void Reserve(size_t n) {
    if (n <= capacity) return;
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
Buffer g_text;
Buffer g_keyword;

bool Evaluating(const cct_InputFile* f) { return f->parseMode == cct_EVALUATE; }
bool Scanning(const cct_InputFile* f) { return f->parseMode == cct_SEARCH || f->parseMode == cct_SCAN; }

// A NUL byte ends the input for good, like the end of the file, until the
// file is repositioned; characters given back before it are still read.
inline int Get(cct_InputFile* f) {
  if (f->unputCount == 0 && f->inputEnded) return 0;
  int c = f->GetChar();
  if (c == 0) f->inputEnded = true;
  return c;
}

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
      lines += *p == '\n';
      ++p;
    }
    if (keep) g_text.Append(start, static_cast<size_t>(p - start));
    f->line += lines;
    f->Advance(static_cast<size_t>(p - start));
    if (p < end) return Get(f);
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

char* LowerCopy(const char* text, size_t n) {
  char* copy = Copy(text, n);
  if (copy)
    for (size_t i = 0; i < n; ++i) copy[i] = kClass.lower[static_cast<unsigned char>(copy[i])];
  return copy;
}

// Two apostrophes or two backslashes stand for one; the double-backslash
// forms of the N and F directives vanish; everything else stays as written.
char* DecodeString(const char* s, size_t n) {
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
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

int ResolveKeyword(const char* text, size_t n) {
  struct Row {
    const char* text;
    int token;
  };
  static const Row kTable[] = {{"DATA", DATA}, {"ENDSCOPE", ENDSCOPE}, {"ENDSEC", ENDSEC}, {"HEADER", HEADER}};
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
  g_keyword.Reserve(n + 1);
  if (g_keyword.capacity < n + 1) {
    TokenValue.text = const_cast<char*>("");
    return KEYWORD;
  }
  char* k = g_keyword.data;
  for (size_t i = 0; i < n; ++i) k[i] = kClass.lower[static_cast<unsigned char>(text[i])];
  k[n] = 0;
  g_keyword.length = n;
  TokenValue.text = k;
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
  TokenValue.text = Copy(digits, n);
  return ENTITY_NAME;
}

// Values beyond 32 bits are clamped to the nearest 32-bit value (strtoll
// itself saturates at 64 bits).
int32_t ToInteger(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int ScanNumber(cct_InputFile* f, int first) {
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
    TokenValue.integer = ToInteger(g_text.Text());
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
  TokenValue.real = std::strtod(g_text.Text(), nullptr);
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
      std::snprintf(message, sizeof message, "Unterminated String in STEP-File Line %d\n", f->line);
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

// The equals sign of a definition: in the scan modes it tells where the
// definition's right-hand side starts.
int Equals(cct_InputFile* f) {
  if (Scanning(f)) TokenValue.position = DefinitionPosition{f->Tell(), f->line, 0};
  return EQUALS;
}

// In the scan modes a parameter list is swallowed up to its closing
// parenthesis.
int LeftParen(cct_InputFile* f) {
  if (Scanning(f)) {
    ++g_depth;
    g_state = cct_StartState::SKIP;
  }
  return LEFT_PAREN;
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

// Skips list text in the buffer up to the first closing parenthesis or NUL
// byte, counting line feeds and opening parentheses on the way; returns
// where it stopped (end when the buffer ran out).
#if defined(__SSE2__)
// The bits set in a 16-bit mask, without relying on a popcount instruction.
inline int Bits16(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return static_cast<int>((m + (m >> 8)) & 0x1Fu);
}
#endif

const unsigned char* SkipInPlace(const unsigned char* p, const unsigned char* end, int32_t* lines) {
#if defined(__SSE2__)
  // Counting whole blocks keeps the branches independent of where in a
  // block the parentheses and line feeds fall.
  const __m128i open = _mm_set1_epi8('('), close = _mm_set1_epi8(')');
  const __m128i feed = _mm_set1_epi8('\n'), nul = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned opens = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, open)));
    unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed)));
    unsigned stops = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, close), _mm_cmpeq_epi8(block, nul))));
    if (stops) {
      unsigned before = (1u << __builtin_ctz(stops)) - 1;
      g_depth += Bits16(opens & before);
      if (feeds & before) *lines += Bits16(feeds & before);
      return p + __builtin_ctz(stops);
    }
    g_depth += Bits16(opens);
    if (feeds) *lines += Bits16(feeds);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    unsigned char kind = kClass.skipStop[*p];
    if (kind == 1)
      ++*lines;
    else if (kind == 2)
      ++g_depth;
    else if (kind != 0)
      return p;
  }
  return p;
}

// Inside a swallowed list only parentheses count; everything else is
// skipped in place, line feeds counted.
int SkipList(cct_InputFile* f, int c) {
  for (;;) {
    if (c == '(') {
      ++g_depth;
    } else if (c == ')') {
      if (--g_depth <= 0) {
        g_depth = 0;
        g_state = cct_StartState::NORMAL;
        return RIGHT_PAREN;
      }
    }
    if (f->unputCount == 0) {
      const unsigned char* start = f->BufferPos();
      const unsigned char* end = f->BufferEnd();
      int32_t lines = 0;
      const unsigned char* p = SkipInPlace(start, end, &lines);
      f->line += lines;
      f->Advance(static_cast<size_t>(p - start));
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
    case '+':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return ScanNumber(f, c);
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
      return 0;  // lower-case letters, carriage returns and other bytes
  }
}

// The common tokens read in place from the buffer while nothing is given
// back. Each case yields exactly what the general rules yield and stands
// back (returns 0, nothing read) whenever its match could reach the end of
// the buffer or would have read a line feed beyond itself; -1 means
// something without a token was read.
int FastNormal(cct_InputFile* f) {
  const unsigned char* p = f->BufferPos();
  const unsigned char* end = f->BufferEnd();
  if (end - p < 2) return 0;
  const unsigned char* q = p + 1;
  switch (*p) {
    case ' ':
    case '\t':
    case '\n': {
      int32_t lines = *p == '\n';
      while (q < end && kClass.blank[*q]) lines += *q++ == '\n';
      if (q == end) return 0;
      f->line += lines;
      f->Advance(static_cast<size_t>(q - p));
      return -1;
    }
    case '#': {
      while (q < end && kClass.digit[*q] && q - p <= 9) ++q;
      size_t n = static_cast<size_t>(q - p - 1);
      if (n == 0 || q == end || (n < 9 && *q == '\n')) return 0;
      TokenValue.text = Copy(reinterpret_cast<const char*>(p + 1), n);
      f->Advance(n + 1);
      return ENTITY_NAME;
    }
    case '/':
      if (*q != '*') return 0;
      f->Advance(2);
      g_state = cct_StartState::COMMENT;
      return -1;
    case '=':
      f->Advance(1);
      return Equals(f);
    case '(':
      f->Advance(1);
      return LeftParen(f);
    case ')':
      f->Advance(1);
      return RIGHT_PAREN;
    case ';':
      f->Advance(1);
      return SEMICOLON;
    case ',':
      f->Advance(1);
      return COMMA;
    default:
      if (!kClass.upper[*p]) return 0;
      while (q < end && kClass.keyChar[*q]) ++q;
      if (q == end || *q == '\n' || *q == '-') return 0;
      f->Advance(static_cast<size_t>(q - p));
      return ResolveKeyword(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
  }
}

}  // namespace

namespace {

// One match attempt by the general rules: a token, 0 at the end of the
// input, or -1 when the match yields no token.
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

// A swallowed list read in place up to its closing parenthesis.
int FastSkip(cct_InputFile* f) {
  for (;;) {
    const unsigned char* start = f->BufferPos();
    const unsigned char* end = f->BufferEnd();
    int32_t lines = 0;
    const unsigned char* p = SkipInPlace(start, end, &lines);
    f->line += lines;
    f->Advance(static_cast<size_t>(p - start));
    if (p == end || *p != ')') return 0;
    f->Advance(1);
    if (--g_depth <= 0) {
      g_depth = 0;
      g_state = cct_StartState::NORMAL;
      return RIGHT_PAREN;
    }
  }
}

// Comment text read in place, up to and with the star and slash that end
// it.
int FastComment(cct_InputFile* f) {
  const unsigned char* p = f->BufferPos();
  const unsigned char* end = f->BufferEnd();
  const unsigned char* q = p;
  int32_t lines = 0;
  while (q < end && kClass.notStar[*q]) lines += *q++ == '\n';
  if (end - q < 2 || *q != '*' || q[1] != '/') return 0;
  f->line += lines;
  f->Advance(static_cast<size_t>(q + 2 - p));
  g_state = cct_StartState::NORMAL;
  return -1;
}

}  // namespace

// Kept small so that the common tokens pay for no more than they use.
int NextToken() {
  cct_InputFile* f = cct_CurrentInputFile;
  if (!f) return 0;
  for (;;) {
    if (f->unputCount == 0) {
      int token = g_state == cct_StartState::NORMAL ? FastNormal(f)
                  : g_state == cct_StartState::SKIP ? FastSkip(f)
                                                    : FastComment(f);
      if (token > 0) return token;
      if (token < 0) continue;
    }
    int token = MatchByRules(f);
    if (token >= 0) return token;
  }
}

const char* TokenName(int token) {
  static const char* const kNames[] = {
      "ENTITY_NAME", "ENUM",     "KEYWORD",   "STRING",           "BINARY", "USER_DEFINED_KEYWORD",
      "INTEGER",     "LOGICAL",  "REAL",      "EQUALS",           "COMMA",  "DATA",
      "ENDSCOPE",    "ENDSEC",   "END_ISO_10303_21", "HEADER",    "LEFT_PAREN", "SEMICOLON",
      "MISSING",     "REDEFINE", "RIGHT_PAREN", "SCOPE",          "SLASH",  "ISO_10303_21",
  };
  if (token == 0) return "END";
  if (token < ENTITY_NAME || token > ISO_10303_21) return "?";
  return kNames[token - ENTITY_NAME];
}

cct_StartState ScannerStartState() { return g_state; }
int ScannerDepth() { return g_depth; }

void ResetScanner() {
  g_state = cct_StartState::NORMAL;
  g_depth = 0;
  g_text.Release();
  g_keyword.Release();
}

bool ScanPlainDefinition(ScannedDefinition&) { return false; }
