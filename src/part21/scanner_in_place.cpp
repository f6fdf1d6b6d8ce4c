// The scanner's readings in place: NextToken's front and FastNormal,
// FastSkip and FastComment read the common tokens straight from the input
// buffer while nothing is given back.
//
// Contract: whatever they read, they read exactly as the general rules
// (scanner_rules.cpp, MatchByRules) would: the same tokens, values, line
// counter, offsets, start state, depth, reports and characters given back.
// Where they cannot be sure (a match that could run beyond the buffer, a
// line end or NUL byte the rules would read ahead, anything unusual) they
// stand back before reading anything and leave it to the rules.
// ScannerUseGeneralRulesOnly(true) turns them off. Held to the rules by
// scanner_test ScannerTest.EveryCutOfADataSectionReadsAsByTheRules and
// ReadingInStepsGivesTheTokensOfReadingTokens (also in
// scanner_portable_test, the bytes read one by one), reader_test
// ScanPathsTest.* and EvaluatePathsTest.*, and fuzz_scanner.
// PERF: open_bench --rules-only against --tokens-only: the first pass
// takes 0.230 s instead of 0.146 s, the open 0.87 s instead of 0.62 s;
// scan_bench linked with stepnc_part21_portable (bytes one by one instead
// of blocks): token by token 0.052 s instead of 0.021 s. Held by the tests
// named above.
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "part21/scanner.h"
#include "part21/scanner_in_place.h"
#include "part21/scanner_internal.h"
#include "runtime/input_file.h"

using namespace p21scan;

namespace {

#if STEPNC_BYTE_BLOCKS
// The bits set in a 16-bit mask, without relying on a popcount instruction.
inline int Bits16(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return static_cast<int>((m + (m >> 8)) & 0x1Fu);
}
#endif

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

}  // namespace

namespace p21scan {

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

// The keyword whose first letter stands at p, lower-cased into the draft
// buffer: returns its end, or null when the buffer ends first (or the
// draft cannot grow). Only a keyword that is taken becomes the keyword
// buffer (TakeDraftKeyword), so a reading that stands back leaves the last
// keyword's text as it was.
__attribute__((noinline)) const unsigned char* DraftAnyKeywordInPlace(const unsigned char* p,
                                                                       const unsigned char* end) {
  Buffer& draft = DraftBuffer();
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

}  // namespace p21scan

namespace {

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
  Buffer& draft = DraftBuffer();
  unsigned n = LowerKeyword16Or32(p, draft.data);
  if (((kClass.keywordDeclines[*p] >> n) & 1) | kClass.keywordStop[p[n & 31]]) return 0;
  draft.length = n;
  f->Advance(n);
  TokenValue.text = TakeDraftKeyword();
  return KEYWORD;
}
inline bool QuickKeywordFits(const unsigned char* p, const unsigned char* end) {
  return end - p >= 32 && DraftBuffer().capacity >= 33;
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
