// What every writer of the compose file shares: the file's first line, and
// the end of a run that leaves the compose file to the user.
#ifndef MORVANE_COMPOSER_COMPOSE_FILE_H_
#define MORVANE_COMPOSER_COMPOSE_FILE_H_

#include <string>
#include <string_view>

// The first line of every compose file: "From: " and the composer's own
// address in the local mail domain.
std::string ComposerFromLine();

// From the editor's first run on, the mail is the user's draft: however the
// run ends, but by a send that queued it or the user's own "q", the file
// that holds it stays and its host path is named in one line on standard
// error. The draft is in name (the compose file, or the editor's UTF-8 copy
// while the editor has it); the file other, if given, goes at the end.
void DraftIn(std::string_view name, std::string_view other = "");
// A draft an earlier run kept (the compose file name, or the editor's copy
// copy_name) is never written over: before the run makes its own, each is
// renamed to the first free TMP "kelto.001" to "kelto.999" and named in one
// line on standard error. A file there that is not the user's own regular
// file is left for the run's own checks to refuse.
void SetAsideEarlierDrafts(std::string_view name, std::string_view copy_name);
// The draft was sent or given up: it is deleted, and nothing is named.
void DropDraft(std::string_view name);

// Standard input ended at a question after the editor ran (the send prompt,
// the Enter key after a syntax error): ends the prompt's line and the run
// without sending, exit code 1; the draft stays and is named.
[[noreturn]] void EndAtEndOfInput();

#endif  // MORVANE_COMPOSER_COMPOSE_FILE_H_
