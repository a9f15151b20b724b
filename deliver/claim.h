// The queue runner's claim on one pair of the mail queue (common/queue.h)
// while it hands the pair on, and the envelope it reads from it.
//
// A runner claims a pair under the queue lock by renaming its N.wrk to
// N.out and holding a lock on that file while it hands the pair on, without
// the queue lock: no writer and no other runner takes an N.out that is
// locked, and N.txt, which stays in place, keeps the number from the
// writers. A pair handed on loses N.txt first and N.out last; a pair that
// was not handed on gets its N.wrk back. What a runner that was killed
// leaves is told by the lock that is gone: an N.out with its N.txt is a
// pair to hand on again, an N.out alone the rest of a pair handed on.
//
// A pair that the mail or news system refused for good, and an N.txt
// without its N.wrk that no writer holds (under the queue lock none does:
// writers place a pair whole under it), leave the queue for the one
// set-aside place, the directory "broken" in the queue: N.txt, and N.wrk
// (from N.out), beside N.why, whose line says why. Where one of those
// names is taken there, the files are named N-2, N-3 and so on. Nothing
// set aside is handed on again; the user looks at it and puts it back
// (morvane-deliver(1)). The envelope goes first: a run killed on the way
// leaves at most a lone N.txt, which the next run sets aside beside it.
//
// The queue's files are mail others wrote: they are opened without
// following a link and without blocking, only regular files are taken, and
// 0x1A in them is a byte like any other.
#ifndef MORVANE_DELIVER_CLAIM_H_
#define MORVANE_DELIVER_CLAIM_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/queue.h"

// One number of the queue as a runner holds it. Changed only through the
// procedures below.
struct Claim {
  std::string queue;  // the queue directory
  PairNames pair;
  std::string envelope;   // where the envelope is read: N.out or N.wrk
  DosClaimLock lock;      // on N.out while this run holds it
  std::string set_aside;  // the set-aside N.txt, once it was set aside
};

enum class ClaimState {
  kNothing,    // no pair: handed on meanwhile, or what a pair handed on left
  kElsewhere,  // another run that still works hands it on
  kLeftAlone,  // not a pair that can be handed on: why says what and why
  kSetAside,   // a lone N.txt set aside (or, only looking, would be): why
               // says where
  kClaimed,    // this run holds it (or, only looking, could)
};

// REQUIRES: the queue lock is held. Looks at number N of the queue and,
// unless look_only, claims its pair and removes the rest of a pair handed
// on; changes nothing when look_only. On kLeftAlone, why is the line that
// names the file and says why.
[[nodiscard]] ClaimState ClaimPair(std::string_view queue, uint32_t number,
                                   bool look_only, Claim& claim,
                                   std::string& why);
// REQUIRES: the queue lock is held. The pair was not handed on: its N.out
// becomes N.wrk again, and the claim ends.
void ReleaseClaim(Claim& claim);
// REQUIRES: the queue lock is held. The pair was handed on: N.txt, then
// N.out are removed, and the claim ends. Empty when N.txt went, else why it
// stays (the pair is then left to be handed on again).
[[nodiscard]] std::string RemoveClaimedPair(Claim& claim);
// Ends a claim of look_only (nothing was changed).
void EndLook(Claim& claim);

// The set-aside place of the queue directory queue, ending in "\".
[[nodiscard]] std::string SetAsideDirectory(std::string_view queue);
// REQUIRES: the queue lock is held. Sets the claimed pair aside, its N.why
// holding reason, and the claim ends; claim.set_aside names its N.txt.
// Empty, or why it stays in the queue (the claim is then given back).
[[nodiscard]] std::string SetAsideClaimedPair(Claim& claim,
                                              std::string_view reason);
// What lies in the set-aside place, in number order: a line for each N.why,
// naming its N.txt and giving its reason.
[[nodiscard]] std::vector<std::string> ListSetAside(std::string_view queue);

// Reads the claimed pair's envelope (ReadEnvelope); empty when it is sound,
// else what is wrong with it. Sound also means that its addresses may stand
// on a command line: printable ASCII (no blank, no control byte), not
// beginning with "-" (the sender may be empty).
[[nodiscard]] std::string ReadClaimedEnvelope(const Claim& claim,
                                              Envelope& envelope);

#endif  // MORVANE_DELIVER_CLAIM_H_
