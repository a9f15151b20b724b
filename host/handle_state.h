// What the host's handles hold: the state behind a TextFile and a
// MailboxLock. The host's alone:
// the programs hold the handles and pass them to the procedures of host.h,
// which alone read or change this state (through host/handles.h). Not for the
// programs.
#ifndef MORVANE_HOST_HANDLE_STATE_H_
#define MORVANE_HOST_HANDLE_STATE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host_detail {

// Blocks of the standard size go back to a small pool when their file
// record goes, so a run that writes file after file allocates none anew.
struct BlockRelease {
  size_t capacity = 0;
  void operator()(char* block) const;
};
using BlockPtr = std::unique_ptr<char[], BlockRelease>;

// An open text file, or a closed one that keeps its name and its block.
struct FileState {
  std::string name;  // what messages show
  int fd = -1;
  bool writing = false;
  bool at_end = false;    // 0x1A or the physical end was met
  bool device = false;    // a terminal or other device
  bool lf_ends = false;   // a bare LF ends a line too: a device, or asked
  bool lf_lines = false;  // a host text file: no CR in its first block, LF ends
  bool mail = false;      // mail others wrote: LF ends a line, 0x1A a byte
  bool first_block = false;  // the next block read is the file's first
  BlockPtr block;            // block buffer of either direction
  size_t capacity = 0;       // bytes the block holds
  size_t size = 0;  // bytes in the block: read and not yet taken, or to write
  size_t pos = 0;   // read position within the block
  bool whole = false;       // the block holds the file from its first byte
  size_t held = 0;          // and this many bytes of it, to its end (reading)
  uint64_t taken = 0;       // bytes of the file read before this block
  bool memory = false;      // a scratch file still in its block alone
  bool in_block = false;    // its text is held in the block (DosHoldInBlock)
  bool on_disk = false;     // and some of it went to the file: it outgrew it
  std::string scratch_dir;  // where a scratch file goes when it outgrows it
  std::string spilled;      // the host path of the temporary it went to
};

// A mailbox lock, held or not.
struct MailboxState {
  std::string lock_path;  // the dot-lock file while it is ours, else empty
  int lock_fd = -1;       // the dot-lock file, open and fcntl-locked
  int fd = -1;            // the mailbox, open and locked; read and written
                          // for an append
  bool append = false;    // taken with append access
  uint64_t length = 0;    // the mailbox's length when the lock was taken
  bool kept = false;      // the append is whole: it stays when the lock goes
};

// The host's way to the state of a handle (host/handles.h).
struct HandleAccess;

}  // namespace host_detail

#endif  // MORVANE_HOST_HANDLE_STATE_H_
