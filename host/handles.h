// The host's own way to the state of its handles (host/handle_state.h).
// Not for the programs: they pass the handles to the procedures of host.h.
#ifndef MORVANE_HOST_HANDLES_H_
#define MORVANE_HOST_HANDLES_H_

#include "host/handle_state.h"
#include "host/host.h"

namespace host_detail {

struct HandleAccess {
  static FileState& Of(TextFile& file) { return file.state; }
  static const FileState& Of(const TextFile& file) { return file.state; }
  static MailboxState& Of(MailboxLock& lock) { return lock.state; }
  static const MailboxState& Of(const MailboxLock& lock) { return lock.state; }
};

inline FileState& StateOf(TextFile& file) { return HandleAccess::Of(file); }
inline const FileState& StateOf(const TextFile& file) {
  return HandleAccess::Of(file);
}
inline MailboxState& StateOf(MailboxLock& lock) {
  return HandleAccess::Of(lock);
}
inline const MailboxState& StateOf(const MailboxLock& lock) {
  return HandleAccess::Of(lock);
}

}  // namespace host_detail

#endif  // MORVANE_HOST_HANDLES_H_
