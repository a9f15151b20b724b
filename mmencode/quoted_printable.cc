// Quoted-printable, encoding and decoding.

#include "mmencode/quoted_printable.h"

namespace {

constexpr size_t kQuotedLine = 76;  // characters, the soft break's "=" too
constexpr size_t kLongLine = 64 * 1024;
constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends a token, with a soft break first when the line would pass its
// length with the break's "=".
void QuotedToken(QuotedWriter& writer, std::string_view token,
                 std::string& out) {
  if (writer.column + token.size() > kQuotedLine - 1) {
    out += "=\n";
    writer.column = 0;
  }
  out += token;
  writer.column += token.size();
}

void QuotedCode(QuotedWriter& writer, unsigned char byte, std::string& out) {
  const char code[3] = {'=', kHex[byte >> 4], kHex[byte & 15]};
  QuotedToken(writer, std::string_view(code, 3), out);
}

// Writes the blank held back, as a code when it ends the line.
void QuotedHeld(QuotedWriter& writer, bool at_line_end, std::string& out) {
  if (writer.blank == 0) return;
  if (at_line_end)
    QuotedCode(writer, static_cast<unsigned char>(writer.blank), out);
  else
    QuotedToken(writer, std::string_view(&writer.blank, 1), out);
  writer.blank = 0;
}

// Decodes the codes of a piece of a line.
void QuotedCodes(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out +=
          static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
}

// Decodes a whole line: blanks at its end dropped, a final "=" a soft
// break; a line that ended in LF or CR LF gives that line end back unless
// it was soft.
void QuotedLine(std::string_view line, bool hard_end, std::string& out) {
  const bool cr = hard_end && !line.empty() && line.back() == '\r';
  if (cr) line.remove_suffix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  const bool soft = !line.empty() && line.back() == '=';
  if (soft) line.remove_suffix(1);
  QuotedCodes(line, out);
  if (hard_end && !soft) out += cr ? "\r\n" : "\n";
}

}  // namespace

void QuotedPut(QuotedWriter& writer, std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    writer.data = true;
    if (writer.cr && c != '\n') {  // a lone CR: the line goes on
      QuotedHeld(writer, false, out);
      QuotedCode(writer, '\r', out);
      writer.cr = false;
    }
    if (c == '\n') {  // LF or CR LF: a line break
      QuotedHeld(writer, true, out);
      writer.cr = false;
      writer.ended = true;
      out += '\n';
      writer.column = 0;
      continue;
    }
    writer.ended = false;
    if (c == '\r') {
      writer.cr = true;
      continue;
    }
    QuotedHeld(writer, false, out);
    if (c == ' ' || c == '\t')
      writer.blank = c;
    else if (byte < '!' || byte > '~' || c == '=')
      QuotedCode(writer, byte, out);
    else
      QuotedToken(writer, std::string_view(&c, 1), out);
  }
}

void QuotedEnd(QuotedWriter& writer, std::string& out) {
  QuotedHeld(writer, !writer.cr, out);
  if (writer.cr) QuotedCode(writer, '\r', out);
  if (writer.data && !writer.ended) out += "=\n";
  writer = QuotedWriter();
}

void QuotedTake(QuotedReader& reader, std::string_view text, std::string& out) {
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    reader.line.append(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    QuotedLine(reader.line, true, out);
    reader.line.clear();
    text.remove_prefix(lf + 1);
  }
  if (reader.line.size() > kLongLine) {
    // A line far past the limit of the code: decode all of it but a code
    // that may be cut, so that memory stays bounded.
    size_t cut = reader.line.size();
    const size_t eq = reader.line.find('=', cut - 2);
    if (eq != std::string::npos) cut = eq;
    QuotedCodes(std::string_view(reader.line).substr(0, cut), out);
    reader.line.erase(0, cut);
  }
}

void QuotedFinish(QuotedReader& reader, std::string& out) {
  QuotedLine(reader.line, false, out);
  reader.line.clear();
}
