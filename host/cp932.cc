// Run-time conversions between code page 932 and UTF-8.

#include "host/cp932.h"

namespace {

// Converts text between code page 932 and UTF-8, taking code lookups from the cp932 namespace.
// Toward UTF-8, input may come in pieces: a lead byte that ends one piece waits in the caller's
// pending byte, 0 meaning none, and is joined to the next piece. What cannot be converted becomes
// U+FFFD in that direction and "?" in the other, so conversion goes on past bad input.
void AppendUtf8(uint32_t point, std::string& utf8) {
  if (point < 0x80) {
    utf8 += static_cast<char>(point);
  } else if (point < 0x800) {
    utf8 += static_cast<char>(0xC0 | (point >> 6));
    utf8 += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    // U+3042 gives E3 81 82; three bytes reach no further than U+FFFF.
    utf8 += static_cast<char>(0xE0 | (point >> 12));
    utf8 += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (point & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// The character of a lead byte and the byte after it, or kNoCode when the
// second is no trail byte (the lead byte then stands alone).
uint32_t PairPoint(unsigned char lead, unsigned char trail) {
  if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return cp932::kNoCode;
  const uint32_t point = cp932::Cp932Point((uint32_t{lead} << 8) | trail);
  // An unassigned pair gives U+FFFD, not kNoCode, so callers consume both bytes.
  return point == cp932::kNoCode ? kReplacement : point;
}

}  // namespace

void AppendSjisAsUtf8(std::string_view sjis, unsigned char& pending,
                      std::string& utf8) {
  size_t pos = 0;
  // An empty piece leaves the pending byte waiting.
  if (pending != 0 && !sjis.empty()) {
    const uint32_t point =
        PairPoint(pending, static_cast<unsigned char>(sjis[0]));
    AppendUtf8(point == cp932::kNoCode ? kReplacement : point, utf8);
    // A byte that is no trail byte is not consumed; the loop below reads it again as a character
    // of its own.
    if (point != cp932::kNoCode) pos = 1;
    pending = 0;
  }
  while (pos < sjis.size()) {
    const unsigned char byte = static_cast<unsigned char>(sjis[pos]);
    if (byte < 0x80) {  // ASCII runs, escape sequences among them, go whole
      size_t end = pos + 1;
      while (end < sjis.size() && static_cast<unsigned char>(sjis[end]) < 0x80)
        ++end;
      utf8.append(sjis.substr(pos, end - pos));
      pos = end;
      continue;
    }
    if (cp932::IsLeadByte(byte)) {
      if (pos + 1 == sjis.size()) {
        pending = byte;
        return;
      }
      const uint32_t point =
          PairPoint(byte, static_cast<unsigned char>(sjis[pos + 1]));
      AppendUtf8(point == cp932::kNoCode ? kReplacement : point, utf8);
      // Taking the trail byte here keeps one below 0x80, such as the 0x5C of 83 5C, out of the
      // ASCII run above.
      pos += point == cp932::kNoCode ? 1 : 2;
      continue;
    }
    const uint32_t point = cp932::Cp932Point(byte);
    AppendUtf8(point == cp932::kNoCode ? kReplacement : point, utf8);
    ++pos;
  }
}

std::string SjisToUtf8(std::string_view sjis) {
  std::string utf8;
  utf8.reserve(sjis.size() * 3 / 2);
  unsigned char pending = 0;
  AppendSjisAsUtf8(sjis, pending, utf8);
  // No further piece will come, so a lead byte left at the end is shown as U+FFFD.
  if (pending != 0) AppendUtf8(kReplacement, utf8);
  return utf8;
}

std::string Utf8ToSjis(std::string_view utf8) {
  std::string sjis;
  sjis.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    // The loop has no other step: DecodeUtf8 moves pos on.
    const char32_t point = cp932::DecodeUtf8(utf8, pos);
    if (point < 0x80) {
      sjis += static_cast<char>(point);
      continue;
    }
    const uint32_t code =
        point == cp932::kBadUtf8 ? cp932::kNoCode : cp932::Cp932Code(point);
    if (code == cp932::kNoCode) {
      sjis += '?';
      continue;
    }
    // Codes below 0x100 are single bytes; 0x82A0 goes out as 82, then A0.
    if (code >= 0x100) sjis += static_cast<char>(code >> 8);
    sjis += static_cast<char>(code & 0xFF);
  }
  return sjis;
}
