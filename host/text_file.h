// The binding of a text file, shared by the host's file units: text_file.cc
// reads and writes what create.cc creates. Not for the programs.
#ifndef MORVANE_HOST_TEXT_FILE_H_
#define MORVANE_HOST_TEXT_FILE_H_

#include <sys/stat.h>

#include <string_view>

#include "host/host.h"

namespace host_detail {

// Binds the open descriptor to the file and its name; known is its status
// when the caller has it (a file just made by this run is a regular file
// and empty), else it is asked. A file read gets a block no larger than it
// needs; the block is not cleared, and a TextFile keeps it for its next
// file. Returns kDosDone.
int Bind(TextFile& file, std::string_view name, int fd, bool writing,
         const struct stat* known = nullptr);

}  // namespace host_detail

#endif  // MORVANE_HOST_TEXT_FILE_H_
