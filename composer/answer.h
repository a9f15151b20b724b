// The user's answers on standard input, one line each.
//
// An answer ends at CR, at LF or at CR LF, whether standard input is a
// terminal, a pipe or a file; an LF right after a CR belongs to that line
// end even when it arrives with the next read. Standard output is flushed
// first, so a prompt without a line end stands on the screen while the user
// types. An answer keeps its first 255 bytes; the rest of its line is
// skipped. Input is read through the C library's buffered stream.
#ifndef MORVANE_COMPOSER_ANSWER_H_
#define MORVANE_COMPOSER_ANSWER_H_

#include <string>

// Reads the next answer into answer. False at the end of standard input
// with nothing typed (answer is then empty); a last line without a line end
// is an answer.
[[nodiscard]] bool ReadAnswer(std::string& answer);

#endif  // MORVANE_COMPOSER_ANSWER_H_
