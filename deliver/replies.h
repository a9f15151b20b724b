// The one reader of the replies of the mail and news servers: SMTP's and
// NNTP's replies are lines of a three-digit code and a text, an SMTP reply
// of several lines joined by "-" after the code of all but its last; an
// NNTP answer may go on with lines of text up to a line ".".
//
// A line ends at LF, a CR before it dropped. A line that does not begin
// with a code, a reply whose lines change their code, and a line longer
// than kLongestReply are no reply: the conversation is over then.
#ifndef MORVANE_DELIVER_REPLIES_H_
#define MORVANE_DELIVER_REPLIES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kLongestReply = 64 * 1024;

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, after the code
};

enum class Taken { kWhole, kNotYet, kGarbage };

// Reads one whole reply from the front of what came; used is then the
// bytes it takes. kNotYet when it is not whole yet.
[[nodiscard]] Taken TakeReply(std::string_view came, Reply& reply,
                              size_t& used);
// Reads the lines of text that follow an answer, up to the line "." (the
// dots that lead a line undone), into lines; used as above.
[[nodiscard]] Taken TakeTextLines(std::string_view came,
                                  std::vector<std::string>& lines,
                                  size_t& used);

// True for a 2xx reply.
[[nodiscard]] bool Positive(const Reply& reply);
// The reply as a line shows it: its code and its lines, masked.
[[nodiscard]] std::string Words(const Reply& reply);

#endif  // MORVANE_DELIVER_REPLIES_H_
