// The host layer's own name services, shared by its units: the directory
// and last component of a host path, whether a path exists, the host name of
// a DOS device, and the record of a change made in a directory, which keeps
// the case-insensitive lookup of host_names.cc current without listing the
// directory again. Not for the programs: they use DosHostPath of host.h.
#ifndef MORVANE_HOST_HOST_NAMES_H_
#define MORVANE_HOST_HOST_NAMES_H_

#include <string>
#include <string_view>

namespace host_detail {

// After a change we made in dir (a name removed, a name added, either may be
// empty): records it in a listing that was current.
void NoteChange(const std::string& dir, const std::string& removed,
                const std::string& added);
// The same for the name at a host path that we made, or removed.
void NoteAdded(const std::string& path);
void NoteRemoved(const std::string& path);
// Splits a host path into its directory ("." when none) and last component.
void SplitPath(const std::string& path, std::string& dir, std::string& base);
// True when something (not followed if a link) is at the path.
bool Exists(const std::string& path);
// The directory named (a DOS name) is held under the queue lock from now
// until EndTrust: its listing is checked now, kept current with our own
// changes, and stamped again at EndTrust, so a name in it costs no call to
// find. REQUIRES: every program that adds names to it does so under the lock.
void TrustDirectory(std::string_view name);
void EndTrust();
// True when the host path (as PlainPath gives it) is a name of the trusted
// directory that is surely not there in any case: no name of the directory
// as last listed, nor one added by us since, is the same. No call.
bool KnownAbsent(const std::string& path);
// The DOS name with separators, drive and root mapped; no lookup.
std::string PlainPath(std::string_view name);
// The host name of a DOS device (CON, NUL, with any directory and
// extension), or empty.
std::string DeviceOf(std::string_view name);
// True when the text holds a byte of 0x80 or above.
bool HasHighByte(std::string_view text);
// The host's name component in the user's characters: UTF-8 that has a
// Shift-JIS form is converted, anything else is given as its bytes.
std::string UserComponent(std::string_view component);

}  // namespace host_detail

#endif  // MORVANE_HOST_HOST_NAMES_H_
