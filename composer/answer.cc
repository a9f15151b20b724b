// Answers on standard input.

#include "composer/answer.h"

#include <cstdio>

#include "host/host.h"

namespace {

// An LF that follows the CR that ended the last answer is part of that line
// end: it is skipped when the next answer begins.
bool skip_lf = false;

}  // namespace

bool ReadAnswer(std::string& answer) {
  answer.clear();
  DosFlushOutput();
  int c = std::getc(stdin);
  if (skip_lf && c == '\n') c = std::getc(stdin);
  skip_lf = false;
  if (c == EOF) return false;
  while (c != EOF && c != '\r' && c != '\n') {
    if (answer.size() < kShortText) answer.push_back(static_cast<char>(c));
    c = std::getc(stdin);
  }
  skip_lf = c == '\r';
  return true;
}
