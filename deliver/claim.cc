// Claiming the queue's pairs and reading their envelopes.
//
// The claim's lock is a lock on the N.out file itself (flock), which the
// system lets go when the run that holds it ends, however it ends.

#include "deliver/claim.h"

#include <utility>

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

}  // namespace

ClaimState ClaimPair(std::string_view queue, uint32_t number, bool look_only,
                     Claim& claim, std::string& why) {
  EndClaim(claim);
  claim = Claim{};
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
