#include "common/kanji.h"

#include <algorithm>

#include "common/text.h"

namespace {

constexpr char kEsc = '\x1b';
// The geta mark, which JisToSjis gives for a pair that is no JIS code.
constexpr char kGeta[2] = {'\x81', '\xAC'};

// The Shift-JIS byte classes of IsKanjiLead and IsKanjiTrail, and the pair
// arithmetic between the two codes, as tables: they are looked up on every
// byte of every line.
//
// Shift-JIS to JIS: j1 = 2 × (s1 − 0x71) + 1 for s1 ≤ 0x9F, else
// 2 × (s1 − 0xB1) + 1; s2 above 0x7F is lowered by 1; then s2 ≥ 0x9E gives
// j2 = s2 − 0x7D and raises j1 by 1, else j2 = s2 − 0x1F.
// JIS to Shift-JIS: j2 is raised by 0x1F for an odd j1, else by 0x7D, and
// by 1 more when that reaches 0x7F; s1 = (j1 − 0x21) div 2 + 0x81, raised
// by 0x40 above 0x9F. Shift-JIS bytes outside the ranges are mapped as
// computed; JisToSjis maps only JIS bytes (0x21-0x7E).
struct KanjiTables {
  bool lead[256];
  bool trail[256];
  bool jis[256];  // a byte of a JIS X 0208 code, 0x21-0x7E
  unsigned char j1_of_lead[256];
  unsigned char j1_step_of_trail[256];
  unsigned char j2_of_trail[256];
  unsigned char s1_of_j1[256];
  unsigned char s2_of_j2[2][256];  // [j1 odd]
};

const KanjiTables& Tables() {
  static const KanjiTables tables = [] {
    KanjiTables t{};
    for (int b = 0; b < 256; ++b) {
      t.lead[b] = IsKanjiLead(static_cast<unsigned char>(b));
      t.trail[b] = IsKanjiTrail(static_cast<unsigned char>(b));
      t.jis[b] = b >= 0x21 && b <= 0x7E;
      t.j1_of_lead[b] = static_cast<unsigned char>(
          b <= 0x9F ? 2 * (b - 0x71) + 1 : 2 * (b - 0xB1) + 1);
      const int s2 = b > 0x7F ? b - 1 : b;
      t.j1_step_of_trail[b] = s2 >= 0x9E ? 1 : 0;
      t.j2_of_trail[b] =
          static_cast<unsigned char>(s2 >= 0x9E ? s2 - 0x7D : s2 - 0x1F);
      int s1 = (b - 0x21) / 2 + 0x81;
      if (s1 > 0x9F) s1 += 0x40;
      t.s1_of_j1[b] = static_cast<unsigned char>(s1);
      for (int odd = 0; odd < 2; ++odd) {
        int j2 = b + (odd ? 0x1F : 0x7D);
        if (j2 >= 0x7F) ++j2;
        t.s2_of_j2[odd][b] = static_cast<unsigned char>(j2);
      }
    }
    return t;
  }();
  return tables;
}

// A lone character between single bytes grows from 3 bytes to 9, a line of
// one character from 2 to 8: 3 × size + 2 bounds the result.
size_t JisBound(std::string_view line) { return 3 * line.size() + 2; }

// Writes the line in ISO-2022-JP at jis, which has room for JisBound (line)
// bytes; returns the bytes written.
size_t ConvertToJis(std::string_view line, char* jis) {
  const KanjiTables& tables = Tables();
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  const size_t size = line.size();
  char* out = jis;
  bool two_byte = false;
  size_t pos = 0;
  while (pos < size) {
    const unsigned char s1 = in[pos];
    if (pos + 1 < size && tables.lead[s1] && tables.trail[in[pos + 1]]) {
      if (!two_byte) {
        *out++ = kEsc;
        *out++ = '$';
        *out++ = 'B';
        two_byte = true;
      }
      const unsigned char s2 = in[pos + 1];
      *out++ = static_cast<char>(tables.j1_of_lead[s1] +
                                 tables.j1_step_of_trail[s2]);
      *out++ = static_cast<char>(tables.j2_of_trail[s2]);
      pos += 2;
      continue;
    }
    if (two_byte) {
      *out++ = kEsc;
      *out++ = '(';
      *out++ = 'J';
      two_byte = false;
    }
    *out++ = static_cast<char>(s1);
    ++pos;
  }
  if (two_byte) {
    *out++ = kEsc;
    *out++ = '(';
    *out++ = 'J';
  }
  return static_cast<size_t>(out - jis);
}

}  // namespace

std::string SjisToJis(std::string_view line) {
  std::string jis(JisBound(line), '\0');
  jis.resize(ConvertToJis(line, jis.data()));
  return jis;
}

std::string JisToSjis(std::string_view line) {
  const KanjiTables& tables = Tables();
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  const size_t size = line.size();
  // Escape sequences are dropped and pairs stay pairs: never longer. A
  // geta mark for a lone byte at the end is two bytes for one, but two-byte
  // mode was set by an escape sequence that gave nothing.
  std::string sjis(size, '\0');
  char* out = sjis.data();
  bool two_byte = false;
  size_t pos = 0;
  while (pos < size) {
    if (in[pos] == kEsc) {
      ++pos;
      if (pos + 1 < size) {
        const unsigned char a = in[pos];
        const unsigned char b = in[pos + 1];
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
      if (pos >= size || in[pos] == kEsc) continue;
    }
    if (!two_byte) {
      // Single bytes up to the next ESC are copied as they are.
      do {
        *out++ = static_cast<char>(in[pos++]);
      } while (pos < size && in[pos] != kEsc);
      continue;
    }
    if (pos + 1 >= size) {
      // Half a character at the end of the line stays as it is when it is
      // a JIS byte; any other byte cannot be read and becomes a geta mark.
      const unsigned char half = in[pos++];
      if (tables.jis[half]) {
        *out++ = static_cast<char>(half);
      } else {
        *out++ = kGeta[0];
        *out++ = kGeta[1];
      }
      break;
    }
    const unsigned char j1 = in[pos];
    const unsigned char j2 = in[pos + 1];
    pos += 2;
    if (!tables.jis[j1] || !tables.jis[j2]) {
      // Not a JIS X 0208 code: the arithmetic would give anything, control
      // bytes among them, so the pair is read as the mark of a character
      // that cannot be shown.
      *out++ = kGeta[0];
      *out++ = kGeta[1];
      continue;
    }
    *out++ = static_cast<char>(tables.s1_of_j1[j1]);
    *out++ = static_cast<char>(tables.s2_of_j2[j1 & 1][j2]);
  }
  sjis.resize(static_cast<size_t>(out - sjis.data()));
  return sjis;
}

void WriteJisLine(TextFile& file, std::string_view line) {
  // Converted in one buffer kept for every line, as long as the longest
  // line needed: writing a line allocates nothing.
  static std::string buffer;
  const size_t bound = JisBound(line) + 2;
  if (buffer.size() < bound) buffer.resize(bound);
  // Seven-bit bytes alone (ASCII, or a line converted already) stay as they
  // are: no lead byte, nothing to convert.
  unsigned char high = 0;
  for (char c : line) high |= static_cast<unsigned char>(c);
  size_t size = line.size();
  if (high < 0x80)
    std::copy(line.begin(), line.end(), buffer.begin());
  else
    size = ConvertToJis(line, buffer.data());
  buffer[size++] = '\r';
  buffer[size++] = '\n';
  DosWrite(file, std::string_view(buffer.data(), size));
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
