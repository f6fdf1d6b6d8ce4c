// The byte-level output of the exchange-file writer.
//
//   #12=CARTESIAN_POINT('it''s',(1.0000000000,2.5000000000));
//   every byte of such a line goes through these calls
//
// They write to the stream's buffer itself: the stream's formatted output
// would apply its locale (digit grouping, a decimal comma), its width and
// its fill, none of which may change a written byte, and would build a
// sentry for every piece. A buffer that takes no more bytes sets the
// stream's badbit, so the caller sees the failure as with formatted output.
#pragma once

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

inline void cct_Put(std::ostream& os, char c) {
  std::streambuf* buffer = os.rdbuf();
  if (!buffer || buffer->sputc(c) == std::char_traits<char>::eof()) os.setstate(std::ios::badbit);
}

inline void cct_Put(std::ostream& os, const char* text, size_t n) {
  std::streambuf* buffer = os.rdbuf();
  if (!buffer || buffer->sputn(text, static_cast<std::streamsize>(n)) != static_cast<std::streamsize>(n))
    os.setstate(std::ios::badbit);
}

// A null text writes nothing.
inline void cct_Put(std::ostream& os, const char* text) {
  if (text) cct_Put(os, text, std::strlen(text));
}

// In decimal, with a leading '-' when negative.
void cct_PutInteger(std::ostream& os, long v);

// With every lower-case ASCII letter in upper case, as entity and type
// names and enumerators are written.
void cct_PutUpper(std::ostream& os, const char* text);

// The exchange-file forms of a text: between apostrophes for a STRING,
// between double quotes for a BINARY.
void cct_PutString(std::ostream& os, const char* text);
void cct_PutBinary(std::ostream& os, const char* text);
