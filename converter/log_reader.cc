// The capture log in Shift-JIS, whatever code it was saved in.

#include "converter/log_reader.h"

#include <algorithm>

#include "common/sjis.h"

namespace {

bool IsHigh(unsigned char c) { return c >= 0x80; }
bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// Whether the bytes read as the code. A line read at its full length may be
// cut inside a character: a sequence that runs past its end is no fault.
bool ValidSjis(std::string_view line, bool cut) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (!IsHigh(c) || InRange(c, 0xA1, 0xDF)) continue;
    if (!cp932::IsLeadByte(c)) return false;
    if (i + 1 == line.size()) return cut;
    const auto trail = static_cast<unsigned char>(line[++i]);
    if (cp932::Cp932Point(c << 8 | trail) == cp932::kNoCode) return false;
  }
  return true;
}

bool ValidUtf8(std::string_view line, bool cut) {
  for (size_t i = 0; i < line.size();) {
    const size_t at = i;
    if (cp932::DecodeUtf8(line, i) != cp932::kBadUtf8) continue;
    // Cut inside a character: a lead and only continuation bytes after it.
    return cut && line.size() - at < 4 &&
           std::all_of(line.begin() + static_cast<long>(at) + 1, line.end(),
                       [](char b) { return (b & 0xC0) == 0x80; });
  }
  return true;
}

bool ValidEuc(std::string_view line, bool cut) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (!IsHigh(c)) continue;
    const size_t length = c == 0x8F ? 3 : 2;
    if (c != 0x8E && c != 0x8F && !InRange(c, 0xA1, 0xFE)) return false;
    if (i + length > line.size()) return cut;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(line[i + k]);
      if (!InRange(next, 0xA1, c == 0x8E ? 0xDF : 0xFE)) return false;
    }
    i += length - 1;
  }
  return true;
}

std::string Converted(LogCode code, std::string line) {
  if (code == LogCode::kUtf8) line = Utf8ToSjis(line);
  if (code == LogCode::kEuc) line = EucToSjis(line);
  if (line.size() > kShortText) line.resize(kShortText);
  return line;
}

// Takes the held line into the judgement; decides the code when the bytes
// held so far leave one, or when enough of them are held.
void Judge(LogReader& reader, std::string_view line, bool cut) {
  reader.sjis = reader.sjis && ValidSjis(line, cut);
  reader.utf8 = reader.utf8 && ValidUtf8(line, cut);
  reader.euc = reader.euc && ValidEuc(line, cut);
  reader.c1 = reader.c1 || std::any_of(line.begin(), line.end(), [](char b) {
                return InRange(static_cast<unsigned char>(b), 0x80, 0xA0);
              });
  if (!reader.utf8 && !reader.euc) reader.code = LogCode::kSjis;
  if (!reader.sjis && reader.utf8 != reader.euc)
    reader.code = reader.utf8 ? LogCode::kUtf8 : LogCode::kEuc;
}

// The code once every held byte has been judged.
LogCode FinalCode(const LogReader& reader) {
  if (reader.utf8 && reader.sjis) return LogCode::kSjis;
  if (reader.utf8) return LogCode::kUtf8;
  if (reader.euc && (!reader.sjis || !reader.c1)) return LogCode::kEuc;
  return LogCode::kSjis;
}

}  // namespace

bool ReadLogLine(LogReader& reader, std::string& line) {
  while (reader.code == LogCode::kUndecided) {
    std::string raw;
    if (!DosReadLine(*reader.log, raw, kLogLineBytes)) {
      reader.code = FinalCode(reader);
      break;
    }
    const bool high = std::any_of(raw.begin(), raw.end(), [](char b) {
      return IsHigh(static_cast<unsigned char>(b));
    });
    if (!high && reader.held.empty()) {  // ASCII reads alike in every code
      line = Converted(LogCode::kSjis, std::move(raw));
      return true;
    }
    if (high) Judge(reader, raw, raw.size() == kLogLineBytes);
    reader.held_bytes += raw.size() + 1;
    reader.held.push_back(std::move(raw));
    if (reader.code == LogCode::kUndecided &&
        reader.held_bytes >= kLogJudgedBytes)
      reader.code = FinalCode(reader);
  }
  if (!reader.held.empty()) {
    line = Converted(reader.code, std::move(reader.held.front()));
    reader.held.pop_front();
    return true;
  }
  if (!DosReadLine(*reader.log, line, kLogLineBytes)) return false;
  line = Converted(reader.code, std::move(line));
  return true;
}

std::string EucToSjis(std::string_view euc) {
  std::string sjis;
  sjis.reserve(euc.size());
  for (size_t i = 0; i < euc.size(); ++i) {
    const auto c = static_cast<unsigned char>(euc[i]);
    if (!IsHigh(c)) {
      sjis.push_back(static_cast<char>(c));
      continue;
    }
    const auto next =
        static_cast<unsigned char>(i + 1 < euc.size() ? euc[i + 1] : 0);
    if (c == 0x8E && InRange(next, 0xA1, 0xDF)) {  // half-width katakana
      sjis.push_back(static_cast<char>(next));
      ++i;
    } else if (InRange(c, 0xA1, 0xFE) && InRange(next, 0xA1, 0xFE)) {
      const unsigned row = c - 0x80, cell = next - 0x80;  // JIS X 0208
      const unsigned lead = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
      const unsigned trail =
          cell + ((row & 1) != 0 ? (cell < 0x60 ? 0x1F : 0x20) : 0x7E);
      sjis.push_back(static_cast<char>(lead));
      sjis.push_back(static_cast<char>(trail));
      ++i;
    } else {
      // JIS X 0212 (three bytes) has no Shift-JIS form; a stray byte is none.
      if (c == 0x8F && InRange(next, 0xA1, 0xFE) && i + 2 < euc.size()) i += 2;
      sjis.push_back('?');
    }
  }
  return sjis;
}
