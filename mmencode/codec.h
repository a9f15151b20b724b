// The encoder's codes, fed in blocks of any size: base64 (RFC 2045) in lines
// of 72 characters, and quoted-printable (RFC 2045) in lines of at most 76.
//
// Quoted-printable encodes text: a line end of the input, CR LF or LF, is
// a line break of the code; every other byte outside "!".."~" but the blank
// and TAB (so a CR alone), "=" itself and a blank or TAB before a line break
// are written "=XX". Data that does not end in a line end ends with a soft
// break, so that decoding gives back the same text, its line ends as LF.
// Output lines end in LF. Decoding takes lines ending in LF or CR LF (and
// gives that line end back); base64 skips blanks and line ends,
// quoted-printable drops blanks at a line's end and keeps an "=" that
// starts no code as it is.
#ifndef MORVANE_MMENCODE_CODEC_H_
#define MORVANE_MMENCODE_CODEC_H_

#include <cstddef>
#include <string>
#include <string_view>

struct Base64Writer {
  std::string held;  // input bytes of the line not yet written
};
void Base64Put(Base64Writer& writer, std::string_view bytes, std::string& out);
void Base64End(Base64Writer& writer, std::string& out);

struct QuotedWriter {
  size_t column = 0;  // characters on the output line
  char blank = 0;     // a blank or TAB held back: is it at a line's end?
  bool cr = false;    // a CR held back: does an LF follow it?
  bool data = false;  // some input came
  bool ended = true;  // the input so far ends in LF
};
void QuotedPut(QuotedWriter& writer, std::string_view bytes, std::string& out);
void QuotedEnd(QuotedWriter& writer, std::string& out);

struct Base64Reader {
  unsigned value = 0;  // bits of the quantum so far
  int count = 0;       // characters of the quantum so far
  int padding = 0;     // "=" characters seen
};
// False on a byte that base64 has no place for.
[[nodiscard]] bool Base64Take(Base64Reader& reader, std::string_view text,
                              std::string& out);
// False when the text ends inside a quantum that holds no whole byte.
[[nodiscard]] bool Base64Finish(Base64Reader& reader, std::string& out);

struct QuotedReader {
  std::string line;  // the line so far, up to its line end
};
void QuotedTake(QuotedReader& reader, std::string_view text, std::string& out);
void QuotedFinish(QuotedReader& reader, std::string& out);

#endif  // MORVANE_MMENCODE_CODEC_H_
