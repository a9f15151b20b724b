// The signals that end the program, owned in one place for the units that
// must undo something before the program ends that way. While there is a
// reason (DosStart takes one for the whole run; a child runs, a mailbox
// lock is held), one handler kills the process groups of the children that
// run, passes a hangup or termination on to the program being waited for,
// undoes what the held mailbox lock asks (host/dot_lock.h), removes the
// files noted for the end (this run's temporaries and work files), writes
// the last word on standard error, puts the program's own action back and
// raises the signal again. Signals the program ignores stay ignored. Not for
// the programs: they use the end services of host/dos_process.h.
#ifndef MORVANE_HOST_END_SIGNALS_H_
#define MORVANE_HOST_END_SIGNALS_H_

#include <signal.h>

#include <string>

namespace host_detail {

// A reason to guard the ending signals begins or ends; the first puts the
// handler in place, the last puts the program's own actions back.
void TakeEndReason();
void DropEndReason();

// Holds the ending signals back, or lets them through again, while what the
// handler reads changes.
void HoldEndSignals(sigset_t& old);
void ReleaseEndSignals(const sigset_t& old);
// The signal mask for a child program: this program's, less the ending
// signals.
void ChildSignalMask(sigset_t& mask);
// In a forked child before it runs its program: the guarded ending signals
// take their default action, so that nothing of the parent is undone there.
void DefaultEndSignals();

// A child's process group to kill on an ending signal, or no longer. False
// when kDosChildren groups are noted already. REQUIRES: the ending signals
// are held.
bool NoteChildGroup(int pid);
void ForgetChildGroup(int pid);

// The program started and waited for (DosExec), or none (0): a hangup or
// a termination that ends this program ends it too.
void NoteWaitedChild(int pid);

// A host path the handler removes, or no longer. False when no slot is free
// or the path is too long: it is then removed at DosExit only. REQUIRES:
// the ending signals are held.
bool NoteEndFile(const std::string& path);
void ForgetEndFile(const std::string& path);
// The bytes the handler writes on standard error (a line with its end), cut
// to what its buffer holds. REQUIRES: the ending signals are held.
void NoteLastWord(const std::string& text);

// From now on the program ignores a broken pipe, also once the reasons are
// gone: a child that stops reading is a failure of the hand-over.
void IgnoreBrokenPipes();

}  // namespace host_detail

#endif  // MORVANE_HOST_END_SIGNALS_H_
