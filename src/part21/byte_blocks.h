// Sixteen bytes looked at together, for the scanner's readings in place.
//
// STEPNC_BYTE_BLOCKS is 1 where the processor has the instructions (SSE2)
// and 0 otherwise, or when STEPNC_PORTABLE_BYTES is defined; with 0 there
// is nothing here, and every reading takes its bytes one by one. Both
// variants must read alike: scanner_test is also built with
// STEPNC_PORTABLE_BYTES (scanner_portable_test), so both are held to the
// general rules.
//
// A block op works on every byte at once; a comparison gives 0xFF where it
// holds and 0 elsewhere, and Mask gathers those into the bits 0 to 15 of a
// number, byte 0 in bit 0.
#pragma once

#if defined(__SSE2__) && !defined(STEPNC_PORTABLE_BYTES)
#define STEPNC_BYTE_BLOCKS 1
#include <emmintrin.h>

namespace byte_blocks {

using Block = __m128i;

inline Block Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* to, Block b) { _mm_storeu_si128(static_cast<__m128i*>(to), b); }
inline Block Splat(char c) { return _mm_set1_epi8(c); }
inline Block Zero() { return _mm_setzero_si128(); }

inline Block Equal(Block a, Block b) { return _mm_cmpeq_epi8(a, b); }
inline Block Equal(Block a, char c) { return _mm_cmpeq_epi8(a, _mm_set1_epi8(c)); }
inline Block Or(Block a, Block b) { return _mm_or_si128(a, b); }
inline Block And(Block a, Block b) { return _mm_and_si128(a, b); }
inline Block Xor(Block a, Block b) { return _mm_xor_si128(a, b); }
inline Block Add(Block a, Block b) { return _mm_add_epi8(a, b); }

// The bytes from low to high: adding moves that range, and no other byte,
// to the bottom of the signed bytes, where one comparison finds it.
inline Block InRange(Block b, char low, char high) {
  Block moved = _mm_add_epi8(b, _mm_set1_epi8(static_cast<char>(0x80 - low)));
  return _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(-128 + (high - low + 1))), moved);
}

// Byte i of the result is byte i - n of b; the first n bytes are 0.
template <int n>
inline Block ShiftUp(Block b) {
  return _mm_slli_si128(b, n);
}

// Every byte 0xFF when the top bit of the last byte is set, else 0.
inline Block SpreadLast(Block b) { return _mm_shuffle_epi32(_mm_srai_epi32(b, 31), 0xFF); }

// 0xFF in the first n bytes (n at most 16), 0 in the rest: one load.
alignas(32) inline constexpr unsigned char kOnesThenZeros[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline Block FirstBytes(unsigned n) { return Load(kOnesThenZeros + 16 - n); }

inline unsigned Mask(Block b) { return static_cast<unsigned>(_mm_movemask_epi8(b)); }
inline unsigned EqualMask(Block b, char c) { return Mask(Equal(b, c)); }

}  // namespace byte_blocks

#else
#define STEPNC_BYTE_BLOCKS 0
#endif
