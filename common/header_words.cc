#include "common/header_words.h"

#include <cstdint>

#include "common/kanji.h"
#include "common/mime_decode.h"
#include "common/numbers.h"
#include "common/text.h"

namespace {

unsigned char ByteAt(std::string_view line, size_t index) {
  return static_cast<unsigned char>(line[index]);
}

char Base64Char(uint8_t value) { return kBase64Alphabet[value]; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void WriteEncodedHeader(TextFile& file, std::string_view line,
                        std::string_view charset) {
  DosWriteLine(file, EncodeHeaderWords(line, charset));
}

std::string EncodeHeaderWords(std::string_view line, std::string_view charset) {
  std::string result;
  result.reserve(line.size());
  size_t run_start = 0;
  size_t run_size = 0;
  const auto close_run = [&] {
    if (run_size == 0) return;
    result.append(MakeEncodedWord(
        charset, "B", EncodeJisBase64(line.substr(run_start, run_size))));
    run_size = 0;
  };
  size_t pos = 0;
  while (pos < line.size()) {
    if (pos + 1 < line.size() && IsKanjiLead(ByteAt(line, pos)) &&
        IsKanjiTrail(ByteAt(line, pos + 1))) {
      if (run_size == 0) run_start = pos;
      run_size += 2;
      pos += 2;
      continue;
    }
    // Blanks between two double-byte characters go inside the word: a mail
    // reader drops white space between adjacent encoded words, and the
    // words of a subject would run together.
    if (run_size > 0 && IsBlank(line[pos])) {
      size_t next = pos;
      while (next < line.size() && IsBlank(line[next])) ++next;
      if (next + 1 < line.size() && IsKanjiLead(ByteAt(line, next)) &&
          IsKanjiTrail(ByteAt(line, next + 1))) {
        run_size += next - pos;
        pos = next;
        continue;
      }
    }
    close_run();
    result.push_back(line[pos]);
    ++pos;
  }
  close_run();
  return result;
}

std::string EncodeJisBase64(std::string_view text) {
  const std::string jis = SjisToJis(text);
  std::string base64;
  base64.reserve((jis.size() + 2) / 3 * 4);
  for (size_t pos = 0; pos < jis.size(); pos += 3) {
    const size_t count = jis.size() - pos < 3 ? jis.size() - pos : 3;
    const uint8_t b1 = ByteAt(jis, pos);
    const uint8_t b2 = count > 1 ? ByteAt(jis, pos + 1) : 0;
    const uint8_t b3 = count > 2 ? ByteAt(jis, pos + 2) : 0;
    base64.push_back(Base64Char(ShiftRight8(b1, 2)));
    base64.push_back(
        Base64Char(Or8(ShiftLeft8(And8(b1, 0x03), 4), ShiftRight8(b2, 4))));
    base64.push_back(count > 1 ? Base64Char(Or8(ShiftLeft8(And8(b2, 0x0F), 2),
                                                ShiftRight8(b3, 6)))
                               : '=');
    base64.push_back(count > 2 ? Base64Char(And8(b3, 0x3F)) : '=');
  }
  return base64;
}

std::string MakeEncodedWord(std::string_view charset, std::string_view letter,
                            std::string_view base64) {
  if (UpperAscii(charset) == "ISO-2022-JP") letter = "B";
  std::string word;
  word.reserve(charset.size() + letter.size() + base64.size() + 6);
  word.append("=?").append(charset).append("?").append(letter).append("?");
  word.append(base64).append("?=");
  return word;
}
