// The converter's run-time error reporter: when morvane stops on an error
// that no operation handles (a failed read or write, no memory...), the user
// sees one line of Japanese naming it before the program exits with the error
// number as its code.
#ifndef MORVANE_CONVERTER_RUN_ERROR_H_
#define MORVANE_CONVERTER_RUN_ERROR_H_

#include <string>

// The Japanese text of a run-time error number; empty outside the table.
std::string RunErrorText(int number);

// The exit step for run-time errors: writes RunErrorText (number) as one
// line. Registered first thing when morvane starts.
void ReportRunError(int number);

#endif  // MORVANE_CONVERTER_RUN_ERROR_H_
