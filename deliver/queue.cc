// Listing the queue, claiming its pairs and reading envelopes.
//
// The claim's lock is a lock on the N.out file itself (flock), which the
// system lets go when the run that holds it ends, however it ends.

#include "deliver/queue.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/text.h"
#include "host/host.h"

uint32_t PairNumber(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 8) return 0;
  std::string extension = LowerAscii(name.substr(dot + 1));
  if (extension != "txt" && extension != "wrk" && extension != "out") return 0;
  if (name[0] == '0') return 0;
  uint32_t value = 0;
  for (char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

namespace {

// True when something, of whatever kind, stands at the name.
bool Present(std::string_view name) {
  struct stat st;
  return lstat(DosHostPath(name).c_str(), &st) == 0;
}

// What the file at the name is when it is not a regular file; empty for a
// regular file (or one that is not there).
std::string WhatIsNotPlain(std::string_view name) {
  struct stat st;
  if (lstat(DosHostPath(name).c_str(), &st) != 0 || S_ISREG(st.st_mode))
    return "";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  return "is not a regular file";
}

// Opens the regular file at the name without following a link or blocking
// and takes its lock at once: the descriptor, or -1 (busy set when another
// run holds the lock).
int OpenLocked(std::string_view name, bool& busy) {
  busy = false;
  int fd = open(DosHostPath(name).c_str(),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int locked;
  while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    busy = errno == EWOULDBLOCK;
    close(fd);
    return -1;
  }
  return fd;
}

void EndClaim(Claim& claim) {
  if (claim.fd >= 0) close(claim.fd);
  claim.fd = -1;
}

// The line for a file of the pair that cannot be taken.
std::string LeftAlone(const Claim& claim, const std::string& name,
                      const std::string& what) {
  return claim.number + ": left alone, " + name + " " + what;
}

// Why N.txt or N.wrk of a pair cannot be taken; empty when both can.
std::string WhyNotTaken(const Claim& claim, const std::string& envelope) {
  for (const std::string* name : {&claim.txt, &envelope}) {
    std::string what = WhatIsNotPlain(*name);
    if (!what.empty()) return LeftAlone(claim, *name, what);
  }
  TextFile txt;
  if (DosOpenReadMail(txt, claim.txt) != 0)
    return LeftAlone(claim, claim.txt, "cannot be read");
  (void)DosClose(txt);
  return "";
}

}  // namespace

bool ListQueueNumbers(std::string_view queue, std::vector<uint32_t>& numbers) {
  numbers.clear();
  DIR* dir = opendir(DosHostPath(queue).c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) {
    uint32_t number = PairNumber(entry->d_name);
    if (number != 0) numbers.push_back(number);
  }
  closedir(dir);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return true;
}

ClaimState ClaimPair(std::string_view queue, uint32_t number, bool look_only,
                     Claim& claim, std::string& why) {
  EndClaim(claim);
  claim = Claim{};
  claim.number = std::to_string(number);
  const std::string base = std::string(queue) + claim.number;
  claim.txt = base + ".txt";
  claim.wrk = base + ".wrk";
  claim.out = base + ".out";
  why.clear();
  const bool has_txt = Present(claim.txt);
  const bool has_wrk = Present(claim.wrk);
  if (Present(claim.out)) {
    std::string what = WhatIsNotPlain(claim.out);
    if (!what.empty()) {
      why = LeftAlone(claim, claim.out, what);
      return ClaimState::kLeftAlone;
    }
    bool busy = false;
    const int fd = OpenLocked(claim.out, busy);
    if (busy) return ClaimState::kElsewhere;
    if (fd < 0) {
      why = LeftAlone(claim, claim.out, "cannot be read");
      return ClaimState::kLeftAlone;
    }
    if (has_txt && !has_wrk) {
      // Claimed by a run that was killed: whether it was handed on is not
      // known, so it is handed on again.
      claim.again = true;
      claim.envelope = claim.out;
      why = WhyNotTaken(claim, claim.out);
      if (look_only || !why.empty()) {
        close(fd);
        if (!why.empty() && !look_only) (void)DosRename(claim.out, claim.wrk);
        return why.empty() ? ClaimState::kClaimed : ClaimState::kLeftAlone;
      }
      claim.fd = fd;
      DosSyncAtExit(queue);
      return ClaimState::kClaimed;
    }
    // The rest of a pair that was handed on (its number may have been
    // taken for a new pair since).
    if (!look_only) {
      DosSyncAtExit(queue);
      (void)DosErase(claim.out);
    }
    close(fd);
    if (!has_wrk) return ClaimState::kNothing;
  }
  if (!has_txt && !has_wrk) return ClaimState::kNothing;
  if (!has_txt || !has_wrk) {
    why = (has_wrk ? claim.wrk + " without its " + claim.number + ".txt"
                   : claim.txt + " without its " + claim.number + ".wrk") +
          ": left alone";
    return ClaimState::kLeftAlone;
  }
  why = WhyNotTaken(claim, claim.wrk);
  if (!why.empty()) return ClaimState::kLeftAlone;
  bool busy = false;
  const int fd = OpenLocked(claim.wrk, busy);
  if (busy) return ClaimState::kElsewhere;
  if (fd < 0) {
    why = LeftAlone(claim, claim.wrk, "cannot be read");
    return ClaimState::kLeftAlone;
  }
  if (look_only) {
    close(fd);
    claim.envelope = claim.wrk;
    return ClaimState::kClaimed;
  }
  DosSyncAtExit(queue);
  if (DosRename(claim.wrk, claim.out) != 0) {
    close(fd);
    why = LeftAlone(claim, claim.wrk,
                    "cannot be renamed to " + claim.number + ".out");
    return ClaimState::kLeftAlone;
  }
  claim.fd = fd;
  claim.envelope = claim.out;
  return ClaimState::kClaimed;
}

void ReleaseClaim(Claim& claim) {
  if (claim.fd >= 0) (void)DosRename(claim.out, claim.wrk);
  EndClaim(claim);
}

std::string RemoveClaimedPair(Claim& claim) {
  if (DosErase(claim.txt) != 0) {
    ReleaseClaim(claim);
    return claim.txt + " cannot be removed";
  }
  (void)DosErase(claim.out);  // else a later run removes it
  EndClaim(claim);
  return "";
}

void EndLook(Claim& claim) { EndClaim(claim); }

std::string WhyNotSoundAddress(std::string_view address) {
  if (address.empty()) return "it is empty";
  if (address[0] == '-') return "it begins with -";
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F) return "it holds a blank or a control byte";
    if (c >= 0x80) return "it holds a byte that is not ASCII";
  }
  return "";
}

std::string ReadEnvelope(std::string_view wrk_name, Envelope& envelope) {
  TextFile file;
  if (DosOpenReadMail(file, wrk_name) != 0) return "it cannot be read";
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() <= 3 && DosReadLine(file, line, kWholeLine))
    lines.push_back(line);
  (void)DosClose(file);
  if (lines.size() != 3)
    return lines.size() > 3
               ? "it has more than three lines"
               : "it has " + std::to_string(lines.size()) + " lines, not three";
  envelope.domain = lines[0];
  envelope.sender = lines[1];
  envelope.recipient = lines[2];
  if (envelope.recipient.empty()) return "its recipient line is empty";
  std::string why = WhyNotSoundAddress(envelope.recipient);
  if (!why.empty())
    return "its recipient is not an address that can be handed on: " + why;
  if (!envelope.sender.empty()) {
    why = WhyNotSoundAddress(envelope.sender);
    if (!why.empty())
      return "its sender is not an address that can be handed on: " + why;
  }
  return "";
}
