// The mail queue as the queue runner reads it: the pairs of SpoolDir
// "\mqueue\" in number order, and the envelope of one pair.
//
// A pair is N".txt" (the message) and N".wrk" (the envelope), N a decimal
// number from 1 to 99999999 without leading zeros, the names in any case.
// Writers place N.txt first and N.wrk last under the queue lock, so a pair
// whose N.wrk is there is complete; every other file of the queue (the
// sequence file, writers' temporaries) is not a pair and is passed over.
#ifndef MORVANE_DELIVER_QUEUE_H_
#define MORVANE_DELIVER_QUEUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The numbers that have an N.txt or an N.wrk in the queue directory (a DOS
// name ending in "\"), in number order. False when the directory cannot be
// read.
[[nodiscard]] bool ListQueueNumbers(std::string_view queue,
                                    std::vector<uint32_t>& numbers);

// The three lines of N.wrk.
struct Envelope {
  std::string domain, sender, recipient;
};

// Reads the envelope file; an empty text when it is sound, else what is
// wrong with it. Sound: exactly three lines, a recipient, and addresses of
// printable ASCII that do not begin with "-" (the sender may be empty).
[[nodiscard]] std::string ReadEnvelope(std::string_view wrk_name,
                                       Envelope& envelope);

// An address that may stand on a command line: not empty, printable ASCII
// (no blank, no control byte) and not beginning with "-".
[[nodiscard]] bool IsSoundAddress(std::string_view address);

#endif  // MORVANE_DELIVER_QUEUE_H_
