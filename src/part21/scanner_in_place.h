// The readings in place that the token-by-token front (scanner_in_place.cpp)
// and the reading of whole plain definitions (plain_definition.cpp) share.
// Each looks at the buffered bytes from p to end only and changes nothing
// but the draft keyword; it tells how far a match reaches, or gives null
// where the general rules must decide (the match could go on beyond the
// buffer, or they would meet something unusual).
#pragma once

#include "part21/byte_blocks.h"
#include "part21/scanner_internal.h"

namespace p21scan {

#if STEPNC_BYTE_BLOCKS
using namespace byte_blocks;
#endif

// Up to and with the star and slash that end a comment whose text starts
// at p; line feeds inside are counted.
const unsigned char* CommentEndInPlace(const unsigned char* p, const unsigned char* end, int32_t* lines);

// Over blanks, carriage returns and whole comments to the next other byte.
const unsigned char* GapInPlaceFully(const unsigned char* p, const unsigned char* end, int32_t* lines);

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
// draft cannot grow).
const unsigned char* DraftAnyKeywordInPlace(const unsigned char* p, const unsigned char* end);

#if STEPNC_BYTE_BLOCKS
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
// whole definitions, it costs more). The block the keyword ends in is
// stored with zeros from its end on, so that the text is terminated by the
// stores that wrote it: a byte stored apart would make a later read of
// the text wait for every store before it to reach the cache.
inline unsigned LowerKeyword16Or32(const unsigned char* p, char* to) {
  const Block first = Load(p);
  if (const unsigned others = ~KeyCharMask(first) & 0xFFFFu) {
    const auto n = static_cast<unsigned>(__builtin_ctz(others));
    Store(to, And(LowerKeyChars(first), FirstBytes(n)));
    return n;
  }
  Store(to, LowerKeyChars(first));
  const Block second = Load(p + 16);
  if (const unsigned rest = ~KeyCharMask(second) & 0xFFFFu) {
    const auto n = static_cast<unsigned>(__builtin_ctz(rest));
    Store(to + 16, And(LowerKeyChars(second), FirstBytes(n)));
    return 16 + n;
  }
  Store(to + 16, LowerKeyChars(second));
  return 32;
}
#endif

// Most keywords are read in 32 bytes; the rest above.
inline const unsigned char* DraftKeywordInPlace(const unsigned char* p, const unsigned char* end) {
#if STEPNC_BYTE_BLOCKS
  Buffer& draft = DraftBuffer();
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

const unsigned char* SkipListTail(const unsigned char* p, const unsigned char* end, int32_t* lines, int* depth, int d,
                                  int32_t feeds, bool inString);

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

}  // namespace p21scan
