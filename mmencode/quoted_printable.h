// Quoted-printable (RFC 2045), as the encoder writes and reads it: fed in
// blocks of any size, written in lines of at most 76 characters. (Its
// base64 is common/base64.h.)
//
// Quoted-printable encodes text: a line end of the input, CR LF or LF, is
// a line break of the code; every other byte outside "!".."~" but the blank
// and TAB (so a CR alone), "=" itself and a blank or TAB before a line break
// are written "=XX". Data that does not end in a line end ends with a soft
// break, so that decoding gives back the same text, its line ends as LF.
// Output lines end in LF. Decoding takes lines ending in LF or CR LF (and
// gives that line end back), drops blanks at a line's end and keeps an "="
// that starts no code as it is.
#ifndef MORVANE_MMENCODE_QUOTED_PRINTABLE_H_
#define MORVANE_MMENCODE_QUOTED_PRINTABLE_H_

#include <cstddef>
#include <string>
#include <string_view>

struct QuotedWriter {
  size_t column = 0;  // characters on the output line
  char blank = 0;     // a blank or TAB held back: is it at a line's end?
  bool cr = false;    // a CR held back: does an LF follow it?
  bool data = false;  // some input came
  bool ended = true;  // the input so far ends in LF
};
void QuotedPut(QuotedWriter& writer, std::string_view bytes, std::string& out);
void QuotedEnd(QuotedWriter& writer, std::string& out);

struct QuotedReader {
  std::string line;  // the line so far, up to its line end
};
void QuotedTake(QuotedReader& reader, std::string_view text, std::string& out);
void QuotedFinish(QuotedReader& reader, std::string& out);

#endif  // MORVANE_MMENCODE_QUOTED_PRINTABLE_H_
