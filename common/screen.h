// Screen operations of the console dialogs, drawn with the loaded terminal
// entry (common/termcap.h): clear the screen, clear to the end of a line,
// place the cursor on the top line, the prompt line (li - 3) or the rule
// (li - 5, co "-" characters).
//
// An entry without "co" or "li" is taken as 80 columns and 24 lines. Every
// operation ends the program with "oops" (exit code 1) when the entry has no
// cursor motion "cm".
#ifndef MORVANE_COMMON_SCREEN_H_
#define MORVANE_COMMON_SCREEN_H_

// REQUIRES: LoadTermcap. Clears the screen and keeps "cl", "ce", "cm",
// "co" and "li" for the operations below.
void ScreenSetup();

void ClearScreen();
void ClearToEol();
void GotoTopLine();
void GotoPromptLine();
void DrawRule();
// Clears rows 1 to rows.
void ClearRows(int rows);
// The lines of the screen ("li", or 24).
int ScreenLines();

#endif  // MORVANE_COMMON_SCREEN_H_
