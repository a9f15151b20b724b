// Claiming the queue's pairs and reading their envelopes.
//
// The claim's lock is a lock on the N.out file itself (flock), which the
// system lets go when the run that holds it ends, however it ends.

#include "deliver/claim.h"

#include <algorithm>
#include <utility>

#include "common/printable.h"
#include "common/text.h"
#include "host/host.h"

namespace {

// What a file of the kind is when it is not a regular file; empty for a
// regular file (or one that is not there).
std::string WhatIsNotPlain(DosFileKind kind) {
  switch (kind) {
    case DosFileKind::kMissing:
    case DosFileKind::kRegular:
      return "";
    case DosFileKind::kLink:
      return "is a symbolic link";
    case DosFileKind::kFifo:
      return "is a FIFO";
    case DosFileKind::kDirectory:
      return "is a directory";
    case DosFileKind::kOther:
      break;
  }
  return "is not a regular file";
}

void EndClaim(Claim& claim) { DosDropClaim(claim.lock); }

// The line for a file of the pair that cannot be taken.
std::string LeftAlone(const Claim& claim, const std::string& name,
                      const std::string& what) {
  return claim.pair.number + ": left alone, " + name + " " + what;
}

// Why N.txt or the envelope (N.wrk or N.out), of the kinds found, cannot be
// taken; empty when both can.
std::string WhyNotTaken(const Claim& claim, DosFileKind txt_kind,
                        const std::string& envelope, DosFileKind kind) {
  std::string what = WhatIsNotPlain(txt_kind);
  if (!what.empty()) return LeftAlone(claim, claim.pair.txt, what);
  what = WhatIsNotPlain(kind);
  if (!what.empty()) return LeftAlone(claim, envelope, what);
  TextFile txt;
  if (DosOpenReadMail(txt, claim.pair.txt) != 0)
    return LeftAlone(claim, claim.pair.txt, "cannot be read");
  (void)DosClose(txt);
  return "";
}

// Why the address may not stand on a command line, or empty when it may.
std::string WhyNotSoundAddress(std::string_view address) {
  if (address.empty()) return "it is empty";
  if (address[0] == '-') return "it begins with -";
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F) return "it holds a blank or a control byte";
    if (c >= 0x80) return "it holds a byte that is not ASCII";
  }
  return "";
}

// The set-aside place's name without its last "\".
std::string PlaceName(std::string_view queue) {
  std::string dir = SetAsideDirectory(queue);
  dir.pop_back();
  return dir;
}

// Moves the files of number into the set-aside place, the envelope (when
// there is one) before txt, beside a new N.why holding reason. Empty, with
// placed the set-aside N.txt, or why nothing was moved.
std::string SetAside(std::string_view queue, const std::string& number,
                     const std::string& txt, const std::string& envelope,
                     std::string_view reason, std::string& placed) {
  const std::string place = PlaceName(queue);
  const DosFileKind kind = DosKindOf(place);
  if (kind != DosFileKind::kMissing && kind != DosFileKind::kDirectory)
    return "the set-aside place " + place + " " +
           (kind == DosFileKind::kRegular ? "is a file" : WhatIsNotPlain(kind));
  if (DosMakeDirectory(place) != 0)
    return place + " cannot be made: " + DosLastFailure();
  const std::string dir = place + "\\";
  std::string base = dir + number;
  for (int k = 2; DosKindOf(base + ".txt") != DosFileKind::kMissing ||
                  DosKindOf(base + ".wrk") != DosFileKind::kMissing ||
                  DosKindOf(base + ".why") != DosFileKind::kMissing;
       ++k)
    base = dir + number + "-" + std::to_string(k);
  DosSyncAtExit(dir);
  DosSyncAtExit(queue);
  TextFile why;
  std::string temporary;
  if (DosCreateTemporary(why, dir, temporary) != 0)
    return base + ".why cannot be written";
  DosWriteLine(why, reason);
  if (DosClose(why) != 0 || DosPlace(temporary, base + ".why") != 0) {
    (void)DosErase(temporary);
    return base + ".why cannot be written";
  }
  if (!envelope.empty() && DosPlace(envelope, base + ".wrk") != 0) {
    (void)DosErase(base + ".why");
    return envelope + " cannot be moved to " + base + ".wrk";
  }
  if (DosPlace(txt, base + ".txt") != 0) {
    if (!envelope.empty()) (void)DosPlace(base + ".wrk", envelope);
    (void)DosErase(base + ".why");
    return txt + " cannot be moved to " + base + ".txt";
  }
  placed = base + ".txt";
  return "";
}

// The number of a set-aside file's name, for the order of the list.
uint32_t SetAsideNumber(std::string_view name) {
  uint32_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9' || value > 99999999) break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::string SetAsideDirectory(std::string_view queue) {
  return std::string(queue) + "broken\\";
}

std::string SetAsideClaimedPair(Claim& claim, std::string_view reason) {
  std::string placed;
  const std::string why =
      SetAside(claim.queue, claim.pair.number, claim.pair.txt, claim.pair.out,
               reason, placed);
  if (!why.empty()) {
    ReleaseClaim(claim);
    return why;
  }
  EndClaim(claim);
  claim.set_aside = placed;
  return "";
}

std::vector<std::string> ListSetAside(std::string_view queue) {
  const std::string dir = SetAsideDirectory(queue);
  std::vector<std::string> names, lines;
  if (DosKindOf(PlaceName(queue)) != DosFileKind::kDirectory ||
      !DosListDirectory(dir, names))
    return lines;
  std::vector<std::string> whys;
  for (const std::string& name : names)
    if (name.size() > 4 && LowerAscii(name.substr(name.size() - 4)) == ".why")
      whys.push_back(name);
  std::sort(whys.begin(), whys.end(),
            [](const std::string& a, const std::string& b) {
              const uint32_t x = SetAsideNumber(a), y = SetAsideNumber(b);
              return x != y ? x < y : a < b;
            });
  for (const std::string& name : whys) {
    TextFile file;
    std::string reason;
    if (DosOpenReadMail(file, dir + name) == 0) {
      (void)DosReadLine(file, reason, kWholeLine);
      (void)DosClose(file);
    }
    lines.push_back("set aside: " + dir +
                    Printable(name.substr(0, name.size() - 4)) +
                    ".txt: " + Printable(reason));
  }
  return lines;
}

ClaimState ClaimPair(std::string_view queue, uint32_t number, bool look_only,
                     Claim& claim, std::string& why) {
  EndClaim(claim);
  claim = Claim{};
  claim.queue = queue;
  claim.pair = NamesOfPair(queue, std::to_string(number));
  why.clear();
  const DosFileKind txt_kind = DosKindOf(claim.pair.txt);
  const DosFileKind wrk_kind = DosKindOf(claim.pair.wrk);
  const DosFileKind out_kind = DosKindOf(claim.pair.out);
  const bool has_txt = txt_kind != DosFileKind::kMissing;
  const bool has_wrk = wrk_kind != DosFileKind::kMissing;
  if (out_kind != DosFileKind::kMissing) {
    std::string what = WhatIsNotPlain(out_kind);
    if (!what.empty()) {
      why = LeftAlone(claim, claim.pair.out, what);
      return ClaimState::kLeftAlone;
    }
    DosClaimLock lock;
    const DosClaimTry tried = DosTakeClaim(lock, claim.pair.out);
    if (tried == DosClaimTry::kBusy) return ClaimState::kElsewhere;
    if (tried != DosClaimTry::kTaken) {
      why = LeftAlone(claim, claim.pair.out, "cannot be read");
      return ClaimState::kLeftAlone;
    }
    if (has_txt && !has_wrk) {
      // Claimed by a run that was killed: whether it was handed on is not
      // known, so it is handed on again.
      claim.envelope = claim.pair.out;
      why = WhyNotTaken(claim, txt_kind, claim.pair.out, out_kind);
      if (look_only || !why.empty()) {
        DosDropClaim(lock);
        if (!why.empty() && !look_only)
          (void)DosRename(claim.pair.out, claim.pair.wrk);
        return why.empty() ? ClaimState::kClaimed : ClaimState::kLeftAlone;
      }
      claim.lock = std::move(lock);
      DosSyncAtExit(queue);
      return ClaimState::kClaimed;
    }
    // The rest of a pair that was handed on (its number may have been
    // taken for a new pair since).
    if (!look_only) {
      DosSyncAtExit(queue);
      (void)DosErase(claim.pair.out);
    }
    DosDropClaim(lock);
    if (!has_wrk) return ClaimState::kNothing;
  }
  if (!has_txt && !has_wrk) return ClaimState::kNothing;
  if (has_txt && !has_wrk && txt_kind == DosFileKind::kRegular &&
      QueueIsLocked()) {
    // No writer holds it: one that lives would hold the queue lock.
    const std::string reason =
        claim.pair.txt + " without its " + claim.pair.number + ".wrk";
    if (look_only) {
      why = reason + ": would be set aside in " + SetAsideDirectory(queue);
      return ClaimState::kSetAside;
    }
    std::string placed;
    const std::string failed =
        SetAside(queue, claim.pair.number, claim.pair.txt, "", reason, placed);
    if (failed.empty()) {
      why = reason + ": set aside as " + placed;
      claim.set_aside = placed;
      return ClaimState::kSetAside;
    }
    why = reason + ": left alone, " + failed;
    return ClaimState::kLeftAlone;
  }
  if (!has_txt || !has_wrk) {
    why =
        (has_wrk
             ? claim.pair.wrk + " without its " + claim.pair.number + ".txt"
             : claim.pair.txt + " without its " + claim.pair.number + ".wrk") +
        ": left alone";
    return ClaimState::kLeftAlone;
  }
  why = WhyNotTaken(claim, txt_kind, claim.pair.wrk, wrk_kind);
  if (!why.empty()) return ClaimState::kLeftAlone;
  DosClaimLock lock;
  const DosClaimTry tried = DosTakeClaim(lock, claim.pair.wrk);
  if (tried == DosClaimTry::kBusy) return ClaimState::kElsewhere;
  if (tried != DosClaimTry::kTaken) {
    why = LeftAlone(claim, claim.pair.wrk, "cannot be read");
    return ClaimState::kLeftAlone;
  }
  if (look_only) {
    claim.envelope = claim.pair.wrk;
    return ClaimState::kClaimed;
  }
  DosSyncAtExit(queue);
  if (DosRename(claim.pair.wrk, claim.pair.out) != 0) {
    why = LeftAlone(claim, claim.pair.wrk,
                    "cannot be renamed to " + claim.pair.number + ".out");
    return ClaimState::kLeftAlone;
  }
  claim.lock = std::move(lock);
  claim.envelope = claim.pair.out;
  return ClaimState::kClaimed;
}

void ReleaseClaim(Claim& claim) {
  if (DosClaimHeld(claim.lock)) (void)DosRename(claim.pair.out, claim.pair.wrk);
  EndClaim(claim);
}

std::string RemoveClaimedPair(Claim& claim) {
  if (DosErase(claim.pair.txt) != 0) {
    ReleaseClaim(claim);
    return claim.pair.txt + " cannot be removed";
  }
  (void)DosErase(claim.pair.out);  // else a later run removes it
  EndClaim(claim);
  return "";
}

void EndLook(Claim& claim) { EndClaim(claim); }

std::string ReadClaimedEnvelope(const Claim& claim, Envelope& envelope) {
  std::string why = ReadEnvelope(claim.envelope, envelope);
  if (!why.empty()) return why;
  why = WhyNotSoundAddress(envelope.recipient);
  if (!why.empty())
    return "its recipient is not an address that can be handed on: " + why;
  if (!envelope.sender.empty()) {
    why = WhyNotSoundAddress(envelope.sender);
    if (!why.empty())
      return "its sender is not an address that can be handed on: " + why;
  }
  return "";
}
