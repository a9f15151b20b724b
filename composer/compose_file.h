// What every writer of the compose file shares: the file's first line, and
// the end of a run that leaves the compose file to the user.
#ifndef MORVANE_COMPOSER_COMPOSE_FILE_H_
#define MORVANE_COMPOSER_COMPOSE_FILE_H_

#include <string>

// The first line of every compose file: "From: " and the composer's own
// address in the local mail domain.
std::string ComposerFromLine();

// Standard input ended while a syntax error waited for the Enter key: ends
// the run without sending and keeps the compose file.
[[noreturn]] void EndAtEndOfInput();

#endif  // MORVANE_COMPOSER_COMPOSE_FILE_H_
