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
#include "runtime/diagnostics.h"
#include "runtime/input_file.h"

cct_TokenSlot TokenValue;

namespace {

#if STEPNC_BYTE_BLOCKS
using namespace byte_blocks;
#endif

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
const Classes kClass;

bool g_generalRulesOnly = false;
// Which way NextToken's front goes, kept with every change of the start
// state so that one test serves a call: 0 reads in place in the NORMAL
// state, 2 in the SKIP state, anything else by the full reading.
int g_lane = 0;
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
StartState g_state;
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
// The keyword buffer and the draft of the next keyword trade places through
// these pointers: copying the buffers themselves would read a draft's
// fields back in one wide load just after they were written one by one,
// which waits for the writes to land.
Buffer g_keywordBuffers[2];
Buffer* g_keyword = &g_keywordBuffers[0];
Buffer* g_draft = &g_keywordBuffers[1];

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

// For the words of enumerations and user keywords.
char* LowerCopy(const char* text, size_t n) {
  char* copy = Copy(text, n);
  if (copy) LowerWord(copy, n);
  return copy;
}

// Two apostrophes or two backslashes stand for one; the double-backslash
// forms of the N and F directives vanish; everything else stays as written.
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

// The lower-cased keyword in the keyword buffer ("" when it cannot grow).
char* KeepKeyword(const char* text, size_t n) {
  g_keyword->Reserve(n + 1);
  if (g_keyword->capacity < n + 1) return const_cast<char*>("");
  char* k = g_keyword->data;
  std::memcpy(k, text, n);
  LowerWord(k, n);
  k[n] = 0;
  g_keyword->length = n;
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

// While scanning, the name's text stays in the scanner (a definition's
// name is wanted only until the parser has recorded it); otherwise the
// receiver owns a copy.
char g_name[16];
char* NameText(const cct_InputFile* f, const char* digits, size_t n) {
  if (!Scanning(f)) return Copy(digits, n);
  std::memcpy(g_name, digits, n);
  g_name[n] = 0;
  return g_name;
}

// The same from the buffer, which mostly holds sixteen bytes from the
// digits on: copied whole, they cost no call to a copy of any length.
inline char* NameTextInPlace(const cct_InputFile* f, const unsigned char* digits, size_t n, const unsigned char* end) {
  if (!Scanning(f) || end - digits < 16) return NameText(f, reinterpret_cast<const char*>(digits), n);
  std::memcpy(g_name, digits, sizeof g_name);
  g_name[n] = 0;
  return g_name;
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

// Whether the last INTEGER or REAL held more than its value can: such a
// number is reported, and the value it carries (clamped to 32 bits, or an
// infinity) is not to be taken.
bool g_outOfRange = false;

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

// Values beyond 32 bits are clamped to the nearest 32-bit value (strtoll
// itself saturates at 64 bits) and reported.
int32_t ToInteger(cct_InputFile* f, int32_t line, const char* text, size_t n) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX || v < INT32_MIN) ReportOutOfRange(f, line, text, n);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Decimal overflow gives an infinity; a value too small for a double is
// zero or near it, which stays.
double ToReal(cct_InputFile* f, int32_t line, double value, const char* text, size_t n) {
  if (std::isinf(value)) ReportOutOfRange(f, line, text, n);
  return value;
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

#if STEPNC_BYTE_BLOCKS
// The bits set in a 16-bit mask, without relying on a popcount instruction.
inline int Bits16(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return static_cast<int>((m + (m >> 8)) & 0x1Fu);
}

#endif

const unsigned char* CommentEndInPlace(const unsigned char* p, const unsigned char* end, int32_t* lines);
inline const unsigned char* StringCloseInPlace(const unsigned char* p, const unsigned char* end);

// What a string, a comment or a carriage return inside a swallowed list
// takes, read in place from p: where the reading goes on behind it (line
// ends counted), or null where the general rules must read it (it does not
// end within the buffer, or a string meets its line end).
inline const unsigned char* SkipSpecialInPlace(const unsigned char* p, const unsigned char* end, int32_t* lines) {
  if (end - p < 2) return nullptr;
  switch (*p) {
    case '\'': {
      // The rules read one byte behind the closing apostrophe and give it
      // back; nothing is reported before it is read again, so whatever it
      // is changes nothing here.
      const unsigned char* q = StringCloseInPlace(p, end);
      return q ? q + 1 : nullptr;
    }
    case '/': {
      if (p[1] != '*') return p + 1;
      int32_t inside = 0;
      const unsigned char* q = CommentEndInPlace(p + 2, end, &inside);
      if (q) *lines += inside;
      return q;
    }
    default:  // the carriage return
      *lines += p[1] != '\n';
      return p + 1;
  }
}

// Swallowed list text read in place from p, strings and comments passed
// whole and line ends counted: after the parenthesis that closes the list,
// *depth counting as the SKIP state does (0 or below once closed); or, with
// the list still open, where the buffer ends, a NUL byte stands (the end of
// the input) or the general rules must read on (SkipSpecialInPlace).
__attribute__((noinline)) const unsigned char* SkipListFrom(const unsigned char* p, const unsigned char* end,
                                                            int32_t* lines, int* depth) {
  int d = *depth;
  int32_t feeds = 0;
#if STEPNC_BYTE_BLOCKS
  // Sixteen bytes at a time; only the few bytes that matter in a block are
  // looked at one by one. A parenthesis is 0x28 or 0x29; a line feed, a
  // carriage return and a NUL byte have no bits outside 0x0F (nor have the
  // other control bytes that the test lets through and the loop passes).
  // Which bytes lie inside strings is told for the whole block at once:
  // every apostrophe opens or closes one, so the bytes from an opening one
  // on are those with an odd number of apostrophes up to them (a doubled
  // apostrophe closes a string and opens the next, which passes the same
  // bytes). That opening apostrophe, though, is not where the rules start
  // reading: an opening right behind a closing one belongs to the string
  // that one seemed to close, so the rules read from the first opening of
  // the run, and give back one character more from it when the string
  // meets the end of the input.
  unsigned carry;                       // all ones when a string runs on into the block
  unsigned quoteBefore;                 // 1 when the byte before the block is an apostrophe
  const unsigned char* open = nullptr;  // where the rules start reading that string
blocks:
  carry = 0;
  quoteBefore = 0;
  while (end - p >= 16) {
    Block block = Load(p);
    Block parentheses = Equal(Or(block, Splat(1)), ')');
    Block low = Equal(And(block, Splat(static_cast<char>(~0x0F))), Zero());
    const unsigned quotes = EqualMask(block, '\'');
    unsigned inside = quotes;
    inside ^= inside << 1;
    inside ^= inside << 2;
    inside ^= inside << 4;
    inside ^= inside << 8;
    inside = (inside ^ carry) & 0xFFFFu;
    const unsigned starts = quotes & inside & ~((quotes << 1) | quoteBefore);
    unsigned stops = ((Mask(parentheses) | EqualMask(block, '/')) & ~inside) | Mask(low);
    for (; stops; stops &= stops - 1) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
      unsigned char c = p[at];
      if (c == ')') {
        if (--d <= 0) {
          *depth = d;
          *lines += feeds;
          return p + at + 1;
        }
      } else if (c == '(') {
        ++d;
      } else if (inside & (1u << at)) {
        // A line end or a NUL byte inside a string: the rules read that
        // string from its opening apostrophe.
        if (c == '\n' || c == '\r' || c == 0) {
          unsigned begun = starts & ((1u << at) - 1);
          *depth = d;
          *lines += feeds;
          return begun ? p + 31 - __builtin_clz(begun) : open;
        }
      } else if (c == '\n') {
        ++feeds;
      } else if (c == 0) {
        *depth = d;
        *lines += feeds;
        return p + at;
      } else if (c == '/' || c == '\r') {
        const unsigned char* q = SkipSpecialInPlace(p + at, end, &feeds);
        if (!q) {
          *depth = d;
          *lines += feeds;
          return p + at;
        }
        p = q;
        goto blocks;
      }
    }
    // Without a branch: strings run across the ends of blocks at random.
    const unsigned char* lastStart = p + 31 - __builtin_clz(starts | 1);
    open = starts ? lastStart : open;
    carry = (0u - (inside >> 15)) & 0xFFFFu;
    quoteBefore = quotes >> 15;
    p += 16;
  }
  // The bytes by one take a string that runs on from its opening apostrophe.
  if (carry) p = open;
#endif
  while (p < end) {
    switch (kClass.skipStop[*p]) {
      case 1:
        ++feeds;
        break;
      case 2:
        ++d;
        break;
      case 3:
        if (--d <= 0) {
          *depth = d;
          *lines += feeds;
          return p + 1;
        }
        break;
      case 4:
        *depth = d;
        *lines += feeds;
        return p;
      case 5: {
        const unsigned char* q = SkipSpecialInPlace(p, end, &feeds);
        if (!q) {
          *depth = d;
          *lines += feeds;
          return p;
        }
        p = q;
        continue;
      }
      default:
        break;
    }
    ++p;
  }
  *depth = d;
  *lines += feeds;
  return p;
}

// The end of SkipListInPlace's reading, byte by byte near the end of the
// buffer, strings told apart by the same count.
__attribute__((noinline)) const unsigned char* SkipListTail(const unsigned char* p, const unsigned char* end, int32_t* lines,
                                                            int* depth, int d, int32_t feeds, bool inString) {
  for (; p < end; ++p) {
    const unsigned char c = *p;
    if (c == '\'') {
      inString = !inString;
    } else if (inString) {
      if (c == '(' || c == ')' || c == '\n' || c == '\r' || c == 0) return nullptr;
    } else if (c == ')') {
      if (--d <= 0) {
        *depth = d;
        *lines += feeds;
        return p + 1;
      }
    } else if (c == '(') {
      ++d;
    } else if (c == '\n') {
      ++feeds;
    } else if (c == '\r' && end - p >= 2) {
      feeds += p[1] != '\n';
    } else if (c == 0 || c == '/' || c == '\r') {
      return nullptr;
    }
  }
  return nullptr;
}

// The common lists read in place from p: after the parenthesis that closes
// the list, *depth and *lines as SkipListFrom leaves them; or null, nothing
// counted, where SkipListFrom must tell (the list runs on beyond the
// buffer, or holds a slash, a control byte other than a line end, or a
// parenthesis or line end inside a string).
__attribute__((always_inline)) inline const unsigned char* SkipListInPlace(const unsigned char* p, const unsigned char* end,
                                                                         int32_t* lines, int* depth) {
#if STEPNC_BYTE_BLOCKS
  // PERF: scan_bench; the parentheses are counted as if no string or
  // comment were there, and whether a byte so taken lay inside a string
  // (told as in SkipListFrom, in the vector, where it costs least) is
  // tested beside that, off the path from one list to the next; the
  // callers leave the rest to the general reading, so that they need no
  // call of their own. ScannerTest.EveryCutOfADataSectionReadsAsByTheRules
  // and ScannerTest.StringRunningIntoTheEndOfAListGivesBackAsTheRules hold
  // it to the general rules.
  int d = *depth;
  int32_t feeds = 0;
  Block carry = Zero();
  while (end - p >= 16) {
    Block block = Load(p);
    Block parentheses = Equal(Or(block, Splat(1)), ')');
    Block low = Equal(And(block, Splat(static_cast<char>(~0x0F))), Zero());
    Block taken = Or(parentheses, low);
    unsigned stops = Mask(taken);
    Block inside = Equal(block, '\'');
    inside = Xor(inside, ShiftUp<1>(inside));
    inside = Xor(inside, ShiftUp<2>(inside));
    inside = Xor(inside, ShiftUp<4>(inside));
    inside = Xor(inside, ShiftUp<8>(inside));
    inside = Xor(inside, carry);
    const unsigned doubtful = Mask(Or(And(taken, inside), Equal(block, '/')));
    for (; stops; stops &= stops - 1) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
      unsigned char c = p[at];
      if (c == ')') {
        if (--d <= 0) {
          if (doubtful & ((2u << at) - 1)) return nullptr;
          *depth = d;
          *lines += feeds;
          return p + at + 1;
        }
      } else if (c == '(') {
        ++d;
      } else if (c == '\n') {
        ++feeds;
      } else if (c == '\r' && end - (p + at) >= 2) {
        feeds += p[at + 1] != '\n';
      } else {
        return nullptr;
      }
    }
    if (doubtful) return nullptr;
    carry = SpreadLast(inside);
    p += 16;
  }
  bool inString = Mask(carry) != 0;
#else
  int d = *depth;
  int32_t feeds = 0;
  bool inString = false;
#endif
  return SkipListTail(p, end, lines, depth, d, feeds, inString);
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

// ------------------------------------------------------------------------
// Reading in place. Each function below looks at the buffered bytes from p
// to end only and changes nothing; it tells how far a match reaches, or
// gives null where the general rules must decide (the match could go on
// beyond the buffer, or they would meet something unusual).

// Up to and with the star and slash that end a comment whose text starts
// at p; line feeds inside are counted.
const unsigned char* CommentEndInPlace(const unsigned char* p, const unsigned char* end, int32_t* lines) {
  for (;;) {
#if STEPNC_BYTE_BLOCKS
    while (end - p >= 16) {
      Block block = Load(p);
      unsigned stops = EqualMask(block, '*') | EqualMask(block, 0) | EqualMask(block, '\r');
      unsigned feeds = EqualMask(block, '\n');
      if (stops) feeds &= (1u << __builtin_ctz(stops)) - 1;
      if (feeds) *lines += Bits16(feeds);
      if (stops) {
        p += __builtin_ctz(stops);
        break;
      }
      p += 16;
    }
#endif
    while (p < end && kClass.commentText[*p]) *lines += *p++ == '\n';
    if (end - p >= 2 && *p == '\r') {
      *lines += p[1] != '\n';
      ++p;
      continue;
    }
    // A NUL byte ends the input inside the comment.
    if (end - p < 2 || *p != '*') return nullptr;
    if (p[1] == '/') return p + 2;
    ++p;
  }
}

// Over blanks, carriage returns and whole comments to the next other byte.
const unsigned char* GapInPlaceFully(const unsigned char* p, const unsigned char* end, int32_t* lines) {
  for (;;) {
    for (; p < end && kClass.gap[*p]; ++p) {
      if (*p != '\r')
        *lines += *p == '\n';
      else if (end - p < 2)
        return nullptr;
      else
        *lines += p[1] != '\n';
    }
    if (p == end) return nullptr;
    if (*p != '/' || end - p < 2 || p[1] != '*') return p;
    p = CommentEndInPlace(p + 2, end, lines);
    if (!p) return nullptr;
  }
}

// Between the tokens of a definition there is mostly nothing at all, or
// one line feed; bytes above the blank are no gap, unless a comment opens.
inline const unsigned char* GapInPlace(const unsigned char* p, const unsigned char* end, int32_t* lines) {
  if (end - p >= 2) {
    if (*p > ' ' && *p != '/') return p;
    if (*p == '\n' && p[1] > ' ' && p[1] != '/') {
      ++*lines;
      return p + 1;
    }
  }
  return GapInPlaceFully(p, end, lines);
}

#if STEPNC_BYTE_BLOCKS
// How many of the block's first bytes are the digits of a name: nine at
// the most, as nine digits end the match whatever follows.
inline unsigned NameDigits(Block block) {
  unsigned digits = Mask(InRange(block, '0', '9'));
  return static_cast<unsigned>(__builtin_ctz(~digits | 1u << 9));
}
#endif

// After the digits of an entity name whose number sign stands at p; nine
// digits end the match whatever follows.
inline const unsigned char* NameEndInPlace(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p + 1;
#if STEPNC_BYTE_BLOCKS
  // Without a branch per digit: names differ in length all the time.
  if (end - q >= 16) {
    unsigned n = NameDigits(Load(q));
    return n ? q + n : nullptr;
  }
#endif
  while (q < end && kClass.digit[*q] && q - p <= 9) ++q;
  if (q == p + 1 || (q == end && q - p <= 9)) return nullptr;
  return q;
}

#if STEPNC_BYTE_BLOCKS
// The bytes of the block that are upper-case letters, digits or
// underscores.
inline unsigned KeyCharMask(Block b) {
  return Mask(Or(Or(InRange(b, 'A', 'Z'), InRange(b, '0', '9')), Equal(b, '_')));
}

// The block with its upper-case letters lowered.
inline Block LowerKeyChars(Block b) {
  return Add(b, And(InRange(b, 'A', 'Z'), Splat(0x20)));
}
#endif

// The keyword whose first letter stands at p, lower-cased into the draft
// buffer: returns its end, or null when the buffer ends first (or the
// draft cannot grow). Only a keyword that is taken becomes the keyword
// buffer (TakeDraftKeyword), so a reading that stands back leaves the last
// keyword's text as it was.
__attribute__((noinline)) const unsigned char* DraftAnyKeywordInPlace(const unsigned char* p,
                                                                       const unsigned char* end) {
  Buffer& draft = *g_draft;
  size_t n = 0;
#if STEPNC_BYTE_BLOCKS
  while (end - (p + n) >= 16) {
    draft.Reserve(n + 17);
    if (draft.capacity < n + 17) return nullptr;
    Block block = Load(p + n);
    Store(draft.data + n, LowerKeyChars(block));
    unsigned others = ~KeyCharMask(block) & 0xFFFFu;
    if (others) {
      n += static_cast<size_t>(__builtin_ctz(others));
      draft.data[n] = 0;
      draft.length = n;
      return p + n;
    }
    n += 16;
  }
#endif
  for (; p + n < end && kClass.keyChar[p[n]]; ++n) {
    draft.Reserve(n + 2);
    if (draft.capacity < n + 2) return nullptr;
    draft.data[n] = kClass.lower[p[n]];
  }
  if (p + n == end) return nullptr;
  draft.Reserve(n + 1);
  if (draft.capacity < n + 1) return nullptr;
  draft.data[n] = 0;
  draft.length = n;
  return p + n;
}

#if STEPNC_BYTE_BLOCKS
// One block of a keyword lowered and stored whole: the bytes that are no
// keyword characters.
inline unsigned LowerKeyBlock(const unsigned char* p, char* to) {
  Block block = Load(p);
  Store(to, LowerKeyChars(block));
  return ~KeyCharMask(block) & 0xFFFFu;
}

// Nearly every keyword ends within 32 bytes: both blocks are lowered and
// stored whole, so that its length costs no branch. Returns the length, or
// 32 when the keyword goes on.
inline unsigned LowerKeyword32(const unsigned char* p, char* to) {
  Block first = Load(p), second = Load(p + 16);
  Store(to, LowerKeyChars(first));
  Store(to + 16, LowerKeyChars(second));
  unsigned others = ~(KeyCharMask(first) | KeyCharMask(second) << 16);
  return others ? static_cast<unsigned>(__builtin_ctz(others)) : 32;
}

// The same for a keyword read token by token, where most keywords end
// within 16 bytes: the second block is read only for one that fills the
// first, a branch that costs less there than the work it saves (reading
// whole definitions, it costs more).
inline unsigned LowerKeyword16Or32(const unsigned char* p, char* to) {
  if (unsigned others = LowerKeyBlock(p, to)) return static_cast<unsigned>(__builtin_ctz(others));
  unsigned rest = LowerKeyBlock(p + 16, to + 16);
  return rest ? 16 + static_cast<unsigned>(__builtin_ctz(rest)) : 32;
}
#endif

// Most keywords are read in 32 bytes; the rest above.
inline const unsigned char* DraftKeywordInPlace(const unsigned char* p, const unsigned char* end) {
#if STEPNC_BYTE_BLOCKS
  Buffer& draft = *g_draft;
  if (end - p >= 32 && draft.capacity >= 33) {
    unsigned n = LowerKeyword32(p, draft.data);
    if (n < 32) {
      draft.data[n] = 0;
      draft.length = n;
      return p + n;
    }
  }
#endif
  return DraftAnyKeywordInPlace(p, end);
}

char* TakeDraftKeyword() {
  std::swap(g_keyword, g_draft);
  return g_keyword->data;
}

// After the run of letters, digits and underscores that starts at p.
const unsigned char* WordEndInPlace(const unsigned char* p, const unsigned char* end) {
#if STEPNC_BYTE_BLOCKS
  while (end - p >= 16) {
    unsigned others = ~KeyCharMask(Load(p)) & 0xFFFFu;
    if (others) return p + __builtin_ctz(others);
    p += 16;
  }
#endif
  while (p < end && kClass.keyChar[*p]) ++p;
  return p == end ? nullptr : p;
}

// A number starting at p (a sign or a digit): its token, with *matchEnd
// after it, or 0. The rules read one character beyond an integer or a real
// and, after an E that starts no exponent, up to two more.
int NumberInPlace(const unsigned char* p, const unsigned char* end, const unsigned char** matchEnd) {
  const unsigned char* q = p + (*p == '+' || *p == '-');
  if (q == end || !kClass.digit[*q]) return 0;
  while (q < end && kClass.digit[*q]) ++q;
  if (q == end) return 0;
  if (*q != '.') {
    if (kClass.unsafeAhead[*q]) return 0;
    *matchEnd = q;
    return INTEGER;
  }
  ++q;
  while (q < end && kClass.digit[*q]) ++q;
  if (q == end) return 0;
  *matchEnd = q;
  if (*q == 'E') {
    const unsigned char* r = q + 1;
    if (r < end && (*r == '+' || *r == '-')) ++r;
    if (r == end) return 0;
    if (kClass.digit[*r]) {
      while (r < end && kClass.digit[*r]) ++r;
      if (r == end) return 0;
      *matchEnd = r;
    }
    if (kClass.unsafeAhead[*r]) return 0;
    return REAL;
  }
  if (kClass.unsafeAhead[*q]) return 0;
  return REAL;
}

// The integer of the text as ToInteger reads it, without a copy: the
// magnitude stops growing once it is beyond any 32-bit value.
int32_t IntegerInPlace(cct_InputFile* f, const unsigned char* p, const unsigned char* end) {
  const unsigned char* const text = p;
  bool negative = *p == '-';
  p += *p == '+' || *p == '-';
  uint64_t magnitude = 0;
  for (; p < end; ++p)
    if (magnitude <= uint64_t{1} << 32) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
  if (magnitude > (negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX}))
    ReportOutOfRange(f, f->line, reinterpret_cast<const char*>(text), static_cast<size_t>(end - text));
  if (negative) return magnitude >= uint64_t{1} << 31 ? INT32_MIN : -static_cast<int32_t>(magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// The real of the text p..end, the same double that strtod gives for it.
// Without a copy when the digits make an integer of at most 2^53 and the
// power of ten is at most 22: both are then exact doubles, and one
// correctly rounded division or multiplication gives the correctly rounded
// decimal value, which is what strtod gives. Needs doubles evaluated as
// doubles (no wider intermediate precision).
double RealInPlace(const unsigned char* p, const unsigned char* end) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
  static const double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const unsigned char* q = p;
  bool negative = *q == '-';
  q += *q == '+' || *q == '-';
  uint64_t mantissa = 0;
  int digits = 0, scale = 0;
  bool fraction = false;
  for (; q < end && *q != 'E'; ++q) {
    if (*q == '.') {
      fraction = true;
      continue;
    }
    if (mantissa == 0 && *q == '0') {
      scale -= fraction;
      continue;
    }
    mantissa = mantissa * 10 + static_cast<unsigned>(*q - '0');
    scale -= fraction;
    if (++digits > 16) break;
  }
  if (digits <= 16 && mantissa <= uint64_t{1} << 53) {
    int exponent = 0;
    bool exact = true;
    if (q < end) {  // at the E
      ++q;
      bool down = *q == '-';
      q += *q == '+' || *q == '-';
      for (; q < end && exact; ++q) {
        exponent = exponent * 10 + (*q - '0');
        exact = exponent <= 400;
      }
      if (down) exponent = -exponent;
    }
    int power = scale + exponent;
    if (exact && (mantissa == 0 || (power >= -22 && power <= 22))) {
      double v = static_cast<double>(mantissa);
      if (mantissa != 0) v = power < 0 ? v / kTens[-power] : v * kTens[power];
      return negative ? -v : v;
    }
  }
#endif
  g_text.length = 0;
  g_text.Append(p, static_cast<size_t>(end - p));
  return ReadDecimal(g_text.Text());
}

// A complete string whose opening apostrophe stands at p: its closing
// apostrophe, which is not the first of a pair, with the byte behind it in
// the buffer. An unterminated string (a line feed or a NUL byte first) is
// the rules' to report, and a carriage return inside their's to count.
inline const unsigned char* StringCloseInPlace(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p + 1;
  for (;;) {
#if STEPNC_BYTE_BLOCKS
    while (end - q >= 16) {
      Block block = Load(q);
      unsigned stops = EqualMask(block, '\'') | EqualMask(block, '\n') | EqualMask(block, 0) | EqualMask(block, '\r');
      if (stops) {
        q += __builtin_ctz(stops);
        break;
      }
      q += 16;
    }
#endif
    while (q < end && kClass.stringItem[*q] && *q != '\r') ++q;
    if (end - q < 2 || *q != '\'') return nullptr;
    if (q[1] != '\'') return q;
    q += 2;
  }
}

// The same, after the closing apostrophe, where the rules read the byte
// behind it without counting it at once.
const unsigned char* StringEndInPlace(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = StringCloseInPlace(p, end);
  return q && !kClass.unsafeAhead[q[1]] ? q + 1 : nullptr;
}

// An enumeration or logical whose dot stands at p: after its closing dot.
const unsigned char* DotEndInPlace(const unsigned char* p, const unsigned char* end) {
  if (end - p < 3 || !kClass.upper[p[1]]) return nullptr;
  const unsigned char* q = WordEndInPlace(p + 2, end);
  return q && *q == '.' ? q + 1 : nullptr;
}

#if STEPNC_BYTE_BLOCKS
// A name while scanning, with sixteen bytes behind its number sign in the
// buffer: ENTITY_NAME, or 0 where the rules must read it.
inline int QuickName(cct_InputFile* f, const unsigned char* p) {
  Block block = Load(p + 1);
  unsigned n = NameDigits(block);
  // No digits at all, or a line feed or a NUL byte right behind fewer than
  // nine digits: the rules' to read.
  if (n == 0 || (kClass.unsafeAhead[p[n + 1]] && n < 9)) return 0;
  Store(g_name, block);
  g_name[n] = 0;
  TokenValue.text = g_name;
  f->Advance(n + 1);
  return ENTITY_NAME;
}
inline bool QuickNameFits(const cct_InputFile* f, const unsigned char* p, const unsigned char* end) {
  return end - p >= 17 && Scanning(f);
}
#endif

// An entity name whose number sign stands at p, or 0.
int NameInPlace(cct_InputFile* f, const unsigned char* p, const unsigned char* end) {
#if STEPNC_BYTE_BLOCKS
  if (QuickNameFits(f, p, end)) return QuickName(f, p);
#endif
  const unsigned char* q = NameEndInPlace(p, end);
  size_t n = q ? static_cast<size_t>(q - p - 1) : 0;
  if (!q || (n < 9 && kClass.unsafeAhead[*q])) return 0;
  TokenValue.text = NameTextInPlace(f, p + 1, n, end);
  f->Advance(n + 1);
  return ENTITY_NAME;
}

#if STEPNC_BYTE_BLOCKS
// A keyword of fewer than 32 characters with 32 bytes in the buffer and a
// draft that holds them: KEYWORD, or 0 where the general reading must
// decide (a section keyword, too).
inline int QuickKeyword(cct_InputFile* f, const unsigned char* p) {
  Buffer& draft = *g_draft;
  unsigned n = LowerKeyword16Or32(p, draft.data);
  if (((kClass.keywordDeclines[*p] >> n) & 1) | kClass.keywordStop[p[n & 31]]) return 0;
  draft.data[n] = 0;
  draft.length = n;
  f->Advance(n);
  TokenValue.text = TakeDraftKeyword();
  return KEYWORD;
}
inline bool QuickKeywordFits(const unsigned char* p, const unsigned char* end) {
  return end - p >= 32 && g_draft->capacity >= 33;
}
#endif

// A keyword or section keyword whose first letter stands at p, or 0.
int KeywordInPlace(cct_InputFile* f, const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = DraftKeywordInPlace(p, end);
  if (!q || kClass.unsafeAhead[*q] || *q == '-') return 0;
  f->Advance(static_cast<size_t>(q - p));
  if (int token = SectionToken(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p))) return token;
  TokenValue.text = TakeDraftKeyword();
  return KEYWORD;
}

// The tokens of one character that need nothing read behind them, or 0.
inline int OneCharacterToken(cct_InputFile* f, unsigned char c) {
  switch (c) {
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
    case '$':
      f->Advance(1);
      return MISSING;
    default:
      return 0;
  }
}

// The common tokens read in place from the buffer while nothing is given
// back. Each case yields exactly what the general rules yield and stands
// back (returns 0, nothing read) whenever its match could reach the end of
// the buffer or would have read a line feed or a NUL byte beyond itself;
// -1 means something without a token was read.
int FastNormal(cct_InputFile* f) {
  const unsigned char* p = f->BufferPos();
  const unsigned char* end = f->BufferEnd();
  if (end - p < 2) return 0;
  if (int token = OneCharacterToken(f, *p)) return token;
  const unsigned char* q = nullptr;
  switch (*p) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '/': {
      int32_t lines = 0;
      q = GapInPlace(p, end, &lines);
      if (!q || q == p) return 0;  // a slash that opens no comment, too
      f->line += lines;
      f->Advance(static_cast<size_t>(q - p));
      return -1;
    }
    case '#':
      return NameInPlace(f, p, end);
    case '*':
      if (p[1] == '/' || kClass.unsafeAhead[p[1]]) return 0;
      f->Advance(1);
      return REDEFINE;
    case '.': {
      q = DotEndInPlace(p, end);
      if (!q) return 0;
      size_t n = static_cast<size_t>(q - p - 2);
      f->Advance(n + 2);
      const char* word = reinterpret_cast<const char*>(p + 1);
      if (n == 1 && (*word == 'T' || *word == 'F' || *word == 'U')) {
        TokenValue.integer = *word == 'T' ? 1 : *word == 'F' ? 0 : -1;
        return LOGICAL;
      }
      if (Evaluating(f)) TokenValue.text = LowerCopy(word, n);
      return ENUM;
    }
    case '\'': {
      q = StringEndInPlace(p, end);
      if (!q) return 0;
      f->Advance(static_cast<size_t>(q - p));
      if (Evaluating(f)) TokenValue.text = DecodeString(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(q - p - 2));
      return STRING;
    }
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
    case '9': {
      int token = NumberInPlace(p, end, &q);
      g_outOfRange = false;
      if (token == INTEGER)
        TokenValue.integer = IntegerInPlace(f, p, q);
      else if (token == REAL)
        TokenValue.real = ToReal(f, f->line, RealInPlace(p, q), reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
      else
        return 0;
      f->Advance(static_cast<size_t>(q - p));
      return token;
    }
    default:
      if (!kClass.upper[*p]) return 0;
      return KeywordInPlace(f, p, end);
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

// A swallowed list read in place up to its closing parenthesis, or 0 where
// the general reading must go on.
__attribute__((always_inline)) inline int FastSkip(cct_InputFile* f) {
  const unsigned char* start = f->BufferPos();
  int32_t lines = 0;
  int depth = g_depth;
  const unsigned char* p = SkipListInPlace(start, f->BufferEnd(), &lines, &depth);
  if (!p) return 0;
  f->line += lines;
  f->Advance(static_cast<size_t>(p - start));
  g_depth = 0;
  g_state = cct_StartState::NORMAL;
  return RIGHT_PAREN;
}

// Comment text read in place, up to and with the star and slash that end
// it.
int FastComment(cct_InputFile* f) {
  const unsigned char* p = f->BufferPos();
  int32_t lines = 0;
  const unsigned char* q = CommentEndInPlace(p, f->BufferEnd(), &lines);
  if (!q) return 0;
  f->line += lines;
  f->Advance(static_cast<size_t>(q - p));
  g_state = cct_StartState::NORMAL;
  return -1;
}

// Every kind of token, for the calls that the front below does not finish.
__attribute__((noinline)) int NextTokenInFull(cct_InputFile* f) {
  if (!f) return 0;
  for (;;) {
    // Once a NUL byte has been read the bytes behind it are no input.
    if (f->unputCount == 0 && !f->inputEnded && !g_generalRulesOnly) {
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

}  // namespace

namespace {

// The front's longer readers keep their registers to themselves: each
// quick reading needs no call, and whatever it cannot take goes on to the
// general reading in place and then to the full reading.
template <int (*Read)(cct_InputFile*, const unsigned char*, const unsigned char*)>
__attribute__((noinline)) int OrInFull(cct_InputFile* f, const unsigned char* p, const unsigned char* end) {
  int token = Read(f, p, end);
  return token ? token : NextTokenInFull(f);
}
__attribute__((noinline)) int NameOrInFull(cct_InputFile* f, const unsigned char* p, const unsigned char* end) {
#if STEPNC_BYTE_BLOCKS
  if (QuickNameFits(f, p, end)) {
    // Read token by token, a large file is met faster than the processor
    // fetches it on its own: a definition or so ahead is asked for now.
    __builtin_prefetch(p + 256);
    int token = QuickName(f, p);
    return token ? token : NextTokenInFull(f);
  }
#endif
  return OrInFull<NameInPlace>(f, p, end);
}
__attribute__((noinline)) int KeywordOrInFull(cct_InputFile* f, const unsigned char* p, const unsigned char* end) {
#if STEPNC_BYTE_BLOCKS
  if (QuickKeywordFits(p, end))
    if (int token = QuickKeyword(f, p)) return token;
#endif
  return OrInFull<KeywordInPlace>(f, p, end);
}
__attribute__((noinline)) int SkipOrInFull(cct_InputFile* f) {
  int token = FastSkip(f);
  return token ? token : NextTokenInFull(f);
}

}  // namespace

// The tokens that make up most of a data section are read here without
// saving the registers that the other tokens need.
int NextToken() {
  cct_InputFile* f = cct_CurrentInputFile;
  if (!f) return NextTokenInFull(f);
  // Nothing given back, the input not ended and the NORMAL lane: one test
  // for the common case, the reasons told apart only when it fails.
  if ((f->unputCount | static_cast<int>(f->inputEnded) | g_lane) != 0) {
    // Once a NUL byte has been read the bytes behind it are no input.
    if (f->unputCount != 0 || f->inputEnded) return NextTokenInFull(f);
    return g_lane == 2 ? SkipOrInFull(f) : NextTokenInFull(f);
  }
  const unsigned char* p = f->BufferPos();
  const unsigned char* end = f->BufferEnd();
  if (end - p < 3) return NextTokenInFull(f);
  unsigned char c = *p;
  // The line feed between two definitions.
  if (c == '\n') {
    c = p[1];
    if (c <= ' ' || c == '/') return NextTokenInFull(f);
    ++f->line;
    f->Advance(1);
    ++p;
  }
  // Tested one by one in the order they come in a definition: a
  // conditional branch on such a regular pattern is foreseen better than
  // one jump through a table.
  if (c == '#') return NameOrInFull(f, p, end);
  if (c == '=') {
    f->Advance(1);
    return Equals(f);
  }
  if (kClass.upper[c]) return KeywordOrInFull(f, p, end);
  if (c == '(') {
    f->Advance(1);
    return LeftParen(f);
  }
  if (c == ';') {
    f->Advance(1);
    return SEMICOLON;
  }
  if (int token = OneCharacterToken(f, c)) return token;
  return NextTokenInFull(f);
}

bool TokenValueOutOfRange() { return g_outOfRange; }

cct_StartState ScannerStartState() { return g_state; }
int ScannerDepth() { return g_depth; }

void ResetScanner() {
  g_state = cct_StartState::NORMAL;
  g_depth = 0;
  g_text.Release();
  g_keyword->Release();
  g_draft->Release();
}

bool ScanPlainDefinition(ScannedDefinition& out) {
  cct_InputFile* f = cct_CurrentInputFile;
  if (!f || !Scanning(f) || g_state != cct_StartState::NORMAL || f->unputCount != 0 || f->inputEnded ||
      g_generalRulesOnly)
    return false;
  const unsigned char* const start = f->BufferPos();
  const unsigned char* const end = f->BufferEnd();
  // Everything is looked at first and taken over only when the whole
  // definition stands in the buffer; until then nothing is changed.
  int32_t lines = 0;
  const unsigned char* name = GapInPlace(start, end, &lines);
  if (!name || *name != '#') return false;
  const unsigned char* p = NameEndInPlace(name, end);
  if (!p) return false;
  const unsigned char* nameEnd = p;
  p = GapInPlace(p, end, &lines);
  if (!p || *p != '=') return false;
  const unsigned char* equals = ++p;
  const int32_t linesBeforeEquals = lines;
  const unsigned char* keyword = GapInPlace(p, end, &lines);
  if (!keyword || !kClass.upper[*keyword]) return false;
  const unsigned char* keywordEnd = DraftKeywordInPlace(keyword, end);
  if (!keywordEnd) return false;
  const char* keywordText = reinterpret_cast<const char*>(keyword);
  const size_t keywordLength = static_cast<size_t>(keywordEnd - keyword);
  if (SectionToken(keywordText, keywordLength)) return false;
  p = GapInPlace(keywordEnd, end, &lines);
  if (!p || *p != '(') return false;
  int depth = g_depth + 1;
  p = SkipListInPlace(p + 1, end, &lines, &depth);
  if (!p) return false;
  p = GapInPlace(p, end, &lines);
  if (!p || *p != ';') return false;
  ++p;

  DefinitionPosition position{f->Tell() + (equals - start), f->line + linesBeforeEquals, 0};
  char* keywordKept = TakeDraftKeyword();
  out.name = NameTextInPlace(f, name + 1, static_cast<size_t>(nameEnd - name - 1), end);
  out.keyword = keywordKept;
  out.position = position;
  // The slot as the six tokens leave it: the position of the equals sign
  // under the keyword's text.
  TokenValue.position = position;
  TokenValue.text = keywordKept;
  g_depth = 0;
  f->line += lines;
  f->Advance(static_cast<size_t>(p - start));
  return true;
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
