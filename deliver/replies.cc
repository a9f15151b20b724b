// Reply lines of the mail and news servers.

#include "deliver/replies.h"

#include "common/printable.h"

namespace {

// Gives -1 for a line that is no reply line. A bare "205" passes, as do "250 ok" and "250-ok";
// "2500" fails on its fourth character.
int CodeOf(std::string_view line) {
  if (line.size() < 3) return -1;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    code = code * 10 + (line[i] - '0');
  }
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return -1;
  return code;
}

// The next line from pos: false when it is not whole yet. too_long says
// that the line, whole or not, is longer than a reply line may be.
bool NextLine(std::string_view came, size_t& pos, std::string_view& line,
              bool& too_long) {
  const size_t end = came.find('\n', pos);
  too_long = false;
  if (end == std::string_view::npos) {
    // The unfinished line is measured too, so a server that never sends LF ends in kGarbage
    // instead of making the caller's buffer grow without limit.
    too_long = came.size() - pos > kLongestReply;
    return false;
  }
  line = came.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  too_long = line.size() > kLongestReply;
  pos = end + 1;
  return true;
}

}  // namespace

Taken TakeReply(std::string_view came, Reply& reply, size_t& used) {
  // Each call parses from the front again, so after kNotYet the caller must keep all its bytes and
  // call again with more added.
  reply = Reply{};
  size_t pos = 0;
  for (;;) {
    std::string_view line;
    bool too_long = false;
    if (!NextLine(came, pos, line, too_long))
      return too_long ? Taken::kGarbage : Taken::kNotYet;
    const int code = CodeOf(line);
    if (too_long || code < 0 || (!reply.lines.empty() && code != reply.code))
      return Taken::kGarbage;
    reply.code = code;
    // An empty text is added as well: a non-empty lines is what tells the check above that
    // reply.code is set.
    reply.lines.emplace_back(line.size() > 4 ? line.substr(4) : "");
    if (line.size() <= 3 || line[3] == ' ') break;
  }
  used = pos;
  return Taken::kWhole;
}

Taken TakeTextLines(std::string_view came, std::vector<std::string>& lines,
                    size_t& used) {
  lines.clear();
  size_t pos = 0;
  for (;;) {
    std::string_view line;
    bool too_long = false;
    if (!NextLine(came, pos, line, too_long))
      return too_long ? Taken::kGarbage : Taken::kNotYet;
    if (too_long) return Taken::kGarbage;
    // Tested before the leading dot is dropped, so a sent ".." becomes the text "." and does not
    // end the list.
    if (line == ".") break;
    if (!line.empty() && line[0] == '.') line.remove_prefix(1);
    lines.emplace_back(line);
  }
  used = pos;
  return Taken::kWhole;
}

// Integer division: 200 to 299 give 2.
bool Positive(const Reply& reply) { return reply.code / 100 == 2; }

std::string Words(const Reply& reply) {
  std::string text = std::to_string(reply.code);
  for (const std::string& line : reply.lines)
    if (!line.empty()) text += " " + line;
  return Printable(text);
}
