// The text of an exchange-file string as a reader means it, in UTF-8.
//
//   'Ma\S\_e \X\E9 \X2\03A903C9\X0\ it''s'   ->   Maße é Ωω it's
//
// The reader keeps string values nearly as written (it only undoubles ''
// and \\), so a viewer that shows the text decodes the directives itself.
#pragma once

#include <string>
#include <string_view>

// raw is the text between the apostrophes, as it stands in the file. '' and
// \\ stand for one apostrophe and one backslash; \PA\ to \PI\ choose the
// ISO 8859 part (1 to 9) that \S\c reads, part 1 at the start of every
// string; \S\c is the character c + 128 of that part; \X\HH the ISO 8859-1
// character HH; \X2\ and \X4\ open runs of four and eight hex digits, each
// one character of ISO 10646 (four-digit surrogate pairs joined), closed by
// \X0\. A directive that is not well formed stays as written, and a code
// that names no character becomes U+FFFD. Other bytes pass unchanged.
std::string DecodeExchangeString(std::string_view raw);
