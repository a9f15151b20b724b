// The host path of a DOS name, the DOS name of a host path, and the full
// name of a directory as the user reads it.
#ifndef MORVANE_HOST_DOS_NAMES_H_
#define MORVANE_HOST_DOS_NAMES_H_

#include <string>
#include <string_view>

// ---- Host paths of DOS names -----------------------------------------------

// The host path for a DOS name, existing components found without regard
// to case. Exposed for tests and for the child-program services.
std::string DosHostPath(std::string_view name);

// The DOS name that stands for a host path (absolute, or relative to the
// current directory), as a setting that begins with "/" gives one: "\" and
// its path under MORVANE_ROOT when it lies there, else the way to it from
// the current directory ("..\..\home\taro\.termcap"); "." for the current
// directory itself.
std::string DosNameOfHostPath(std::string_view host_path);

// The DOS name for a file name the user typed (on the command line, into a
// dialog): one with "\" is a DOS name and stays as it is; any other is a
// host path, absolute or relative to the current directory, whatever
// MORVANE_ROOT says (DosNameOfHostPath).
std::string DosNameOfTyped(std::string_view typed);

// The full name of the DOS directory as the user reads it, ending in its
// separator: "\" and its path under MORVANE_ROOT, or its host path with "/"
// when it lies outside the root ("/home/taro/"). Links are followed where
// it exists. The names are the host's, not yet made printable.
std::string DosFullDirectory(std::string_view dir);

#endif  // MORVANE_HOST_DOS_NAMES_H_
