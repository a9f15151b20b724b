/*
 * Scans a header line from left to right, gathering neighbouring double-byte characters into a run
 * and copying other bytes straight to the result. When a run ends, its bytes are converted to JIS,
 * encoded in base64 and wrapped as one encoded word. The run is kept only as a start and a size
 * within the line, and no state outlives a call.
 */
#include "common/header_words.h"

#include "common/base64.h"
#include "common/kanji.h"
#include "common/text.h"

namespace {

unsigned char ByteAt(std::string_view line, size_t index) {
  // Plain char may be signed, which would turn a lead byte such as 0x88 into a negative number.
  return static_cast<unsigned char>(line[index]);
}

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
  // Clearing run_size lets this be called for every single byte, and once more after the loop for
  // a run that reaches the end of the line.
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
  std::string base64;
  AppendBase64(SjisToJis(text), base64);
  return base64;
}

std::string MakeEncodedWord(std::string_view charset, std::string_view letter,
                            std::string_view base64) {
  if (UpperAscii(charset) == "ISO-2022-JP") letter = "B";
  std::string word;
  // The 6 counts the fixed characters: "=?", two separating "?" and "?=".
  word.reserve(charset.size() + letter.size() + base64.size() + 6);
  word.append("=?").append(charset).append("?").append(letter).append("?");
  word.append(base64).append("?=");
  return word;
}
