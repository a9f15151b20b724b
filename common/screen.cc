// Screen operations.

#include "common/screen.h"

#include <string>

#include "common/termcap.h"
#include "host/host.h"

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultLines = 24;

struct Screen {
  std::string clear, clear_to_eol, cursor;
  int columns = kDefaultColumns;
  int lines = kDefaultLines;
};

Screen screen;

void GotoRow(int row) {
  // The cursor goes to column 0 first, so that ClearToEol then wipes the whole row and not just
  // its tail.
  CapPut(CapGoto(screen.cursor, 0, row), 1, "");
  ClearToEol();
}

}  // namespace

void ScreenSetup() {
  screen.clear = GetCapString("cl");
  CapPut(screen.clear, 1, "");
  const int columns = GetCapNumber("co");
  const int lines = GetCapNumber("li");
  // A negative number means the entry lacks the value; a zero is kept as given.
  screen.columns = columns < 0 ? kDefaultColumns : columns;
  screen.lines = lines < 0 ? kDefaultLines : lines;
  screen.clear_to_eol = GetCapString("ce");
  screen.cursor = GetCapString("cm");
}

void ClearScreen() { CapPut(screen.clear, 1, ""); }

void ClearToEol() { CapPut(screen.clear_to_eol, 1, ""); }

void GotoTopLine() { GotoRow(0); }

void GotoPromptLine() { GotoRow(screen.lines - 3); }

void DrawRule() {
  // Rows count from 0: with 24 lines the rule is on row 19, two above the prompt on row 21.
  GotoRow(screen.lines - 5);
  DosPrint(std::string(static_cast<size_t>(screen.columns), '-'));
}

void ClearRows(int rows) {
  // Row 0 keeps its text, and a count below 1 clears nothing.
  for (int row = 1; row <= rows; ++row) GotoRow(row);
}

int ScreenLines() { return screen.lines; }
