// The mail queue as the queue runner reads it: the pairs of SpoolDir
// "\mqueue\" in number order, the claim on one pair while it is handed on,
// and the envelope of one pair.
//
// A pair is N".txt" (the message) and N".wrk" (the envelope), N a decimal
// number from 1 to 99999999 without leading zeros, the names in any case.
// Writers place N.txt first and N.wrk last under the queue lock, so a pair
// whose N.wrk is there is complete. A runner claims a pair under the queue
// lock by renaming its N.wrk to N".out" and holding a lock on that file
// while it hands the pair on, without the queue lock: no writer and no
// other runner takes an N.out that is locked, and N.txt, which stays in
// place, keeps the number from the writers. A pair handed on loses N.txt
// first and N.out last; a pair that was not handed on gets its N.wrk back.
// What a runner that was killed leaves is told by the lock that is gone: an
// N.out with its N.txt is a pair to hand on again, an N.out alone the rest
// of a pair handed on. Every other file of the queue (the sequence file,
// writers' temporaries) is not a pair and is passed over.
//
// The queue's files are mail others wrote: they are opened without
// following a link and without blocking, only regular files are taken, and
// 0x1A in them is a byte like any other.
#ifndef MORVANE_DELIVER_QUEUE_H_
#define MORVANE_DELIVER_QUEUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The number of a pair file's name, or 0 when the name is not one.
[[nodiscard]] uint32_t PairNumber(std::string_view name);

// The numbers that have an N.txt, N.wrk or N.out in the queue directory (a
// DOS name ending in "\"), in number order. False when the directory
// cannot be read.
[[nodiscard]] bool ListQueueNumbers(std::string_view queue,
                                    std::vector<uint32_t>& numbers);

// One number of the queue as a runner holds it. Changed only through the
// procedures below.
struct Claim {
  std::string number;
  std::string txt, wrk, out;  // the DOS names of N.txt, N.wrk and N.out
  std::string envelope;       // where the envelope is read: N.out or N.wrk
  bool again = false;         // a pair left claimed by a run that was killed
  int fd = -1;                // the locked N.out while this run holds it
};

enum class ClaimState {
  kNothing,    // no pair: handed on meanwhile, or what a pair handed on left
  kElsewhere,  // another run that still works hands it on
  kLeftAlone,  // not a pair that can be handed on: why says what and why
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

// The three lines of N.wrk.
struct Envelope {
  std::string domain, sender, recipient;
};

// Reads the envelope file; an empty text when it is sound, else what is
// wrong with it. Sound: exactly three lines, a recipient, and addresses of
// printable ASCII that do not begin with "-" (the sender may be empty).
[[nodiscard]] std::string ReadEnvelope(std::string_view wrk_name,
                                       Envelope& envelope);

// Why the address may not stand on a command line, or empty when it may:
// not empty, printable ASCII (no blank, no control byte), not beginning
// with "-".
[[nodiscard]] std::string WhyNotSoundAddress(std::string_view address);

#endif  // MORVANE_DELIVER_QUEUE_H_
