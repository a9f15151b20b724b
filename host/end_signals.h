// The signals that end the program, owned in one place for the units that
// must undo something before the program ends that way. While there is a
// reason (a child runs, a mailbox lock is held), one handler kills the
// process groups of the children that run, undoes what the held mailbox
// lock asks (host/dot_lock.h), puts the program's own action back and
// raises the signal again. Signals the program ignores stay ignored. Not for
// the programs.
#ifndef MORVANE_HOST_END_SIGNALS_H_
#define MORVANE_HOST_END_SIGNALS_H_

#include <signal.h>

namespace host_detail {

// A reason to guard the ending signals begins or ends; the first puts the
// handler in place, the last puts the program's own actions back.
void TakeEndReason();
void DropEndReason();

// Holds the ending signals back, or lets them through again, while what the
// handler reads changes.
void HoldEndSignals(sigset_t& old);
void ReleaseEndSignals(const sigset_t& old);
// In a forked child before it runs its program: the guarded ending signals
// take their default action, so that nothing of the parent is undone there.
void DefaultEndSignals();

// A child's process group to kill on an ending signal, or no longer. False
// when kDosChildren groups are noted already. REQUIRES: the ending signals
// are held.
bool NoteChildGroup(int pid);
void ForgetChildGroup(int pid);

// From now on the program ignores a broken pipe, also once the reasons are
// gone: a child that stops reading is a failure of the hand-over.
void IgnoreBrokenPipes();

}  // namespace host_detail

#endif  // MORVANE_HOST_END_SIGNALS_H_
