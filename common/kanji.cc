#include "common/kanji.h"

#include <cstring>

#include "common/text.h"

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kKanjiIn = "\x1b$B";
constexpr std::string_view kKanjiOut = "\x1b(J";

unsigned char ByteAt(std::string_view line, size_t index) {
  return static_cast<unsigned char>(line[index]);
}

}  // namespace

std::string SjisToJis(std::string_view line) {
  const size_t size = line.size();
  std::string jis;
  // A lone character between single bytes grows from 3 bytes to 9, a line
  // of one character from 2 to 8: 3 × size + 2 bounds the result.
  jis.reserve(3 * size + 2);
  bool two_byte = false;
  size_t pos = 0;
  while (pos < size) {
    const unsigned char s1 = ByteAt(line, pos);
    if (pos + 1 < size && IsKanjiLead(s1) &&
        IsKanjiTrail(ByteAt(line, pos + 1))) {
      if (!two_byte) {
        jis.append(kKanjiIn);
        two_byte = true;
      }
      int s2 = ByteAt(line, pos + 1);
      int j1 = s1 <= 0x9F ? 2 * (s1 - 0x71) + 1 : 2 * (s1 - 0xB1) + 1;
      if (s2 > 0x7F) --s2;
      int j2;
      if (s2 >= 0x9E) {
        j2 = s2 - 0x7D;
        ++j1;
      } else {
        j2 = s2 - 0x1F;
      }
      jis.push_back(static_cast<char>(j1));
      jis.push_back(static_cast<char>(j2));
      pos += 2;
      continue;
    }
    if (two_byte) {
      jis.append(kKanjiOut);
      two_byte = false;
    }
    // The run of single bytes up to the next double-byte character goes out
    // in one piece.
    size_t end = pos + 1;
    while (end < size && !IsKanjiLead(ByteAt(line, end))) ++end;
    jis.append(line.substr(pos, end - pos));
    pos = end;
  }
  if (two_byte) jis.append(kKanjiOut);
  return jis;
}

std::string JisToSjis(std::string_view line) {
  const size_t size = line.size();
  std::string sjis;
  // Escape sequences are dropped and pairs stay pairs: never longer.
  sjis.reserve(size);
  bool two_byte = false;
  size_t pos = 0;
  while (pos < size) {
    if (line[pos] == kEsc) {
      ++pos;
      if (pos + 1 < size) {
        const char a = line[pos];
        const char b = line[pos + 1];
        if (a == '$' && (b == 'B' || b == '@')) {
          two_byte = true;
          pos += 2;
        } else if (a == '(' && (b == 'J' || b == 'B')) {
          two_byte = false;
          pos += 2;
        }
      }
      // An unknown sequence loses its ESC alone; a second ESC right after
      // is looked at afresh.
      if (pos >= size || line[pos] == kEsc) continue;
    }
    if (!two_byte) {
      const void* esc = std::memchr(line.data() + pos, kEsc, size - pos);
      const size_t end =
          esc ? static_cast<const char*>(esc) - line.data() : size;
      sjis.append(line.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (pos + 1 >= size) {
      // Half a character at the end of the line stays as it is.
      sjis.push_back(line[pos]);
      break;
    }
    const int j1 = ByteAt(line, pos);
    int j2 = ByteAt(line, pos + 1) + ((j1 & 1) ? 0x1F : 0x7D);
    int s1 = (j1 - 0x21) / 2 + 0x81;
    if (j2 >= 0x7F) ++j2;
    if (s1 > 0x9F) s1 += 0x40;
    sjis.push_back(static_cast<char>(s1));
    sjis.push_back(static_cast<char>(j2));
    pos += 2;
  }
  return sjis;
}

void WriteJisLine(TextFile& file, std::string_view line) {
  DosWriteLine(file, SjisToJis(line));
}

void CopyToJis(std::string_view source, std::string_view target) {
  TextFile in;
  TextFile out;
  OpenReadOrStop(in, source);
  CreateOrStop(out, target);
  std::string line;
  while (DosReadLine(in, line, kShortText)) WriteJisLine(out, line);
  CloseOrStop(in);
  CloseOrStop(out);
}
