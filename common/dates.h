// Dates, message identifiers, header shapes, bare addresses and the user's
// signature: the pieces that stamp every mail and article put into the mail
// queue (common/queue.h).
//
// Dates are Japan time and come in as an argument, so every builder here is
// pure but for the settings and USER it reads. A Message-Id ends in the
// pseudo-random number, "." and the sequence number of the message's first
// queue pair, which no other message in the queue has.
#ifndef MORVANE_COMMON_DATES_H_
#define MORVANE_COMMON_DATES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

// "Sun" .. "Sat" for 0-6; empty outside.
std::string_view DayName(int weekday);
// "Jan" .. "Dec" for 1-12; empty outside.
std::string_view MonthName(int month);
// "94" for 1994, "05" for 2005.
std::string TwoDigitYear(int year);

// "Date: Sun, 5 Jun 94 09:03:07 JST".
[[nodiscard]] std::string DateLine(const DosDateTime& now);
// "Message-Id: <" USER upper-cased "." yyMonddhhmmss, number (0-99, two
// digits), "." sequence, "@" Hostname "." Domainname ">".
[[nodiscard]] std::string MessageIdLine(const DosDateTime& now, int number,
                                        std::string_view sequence);

// The pseudo-random numbers of the Message-Id: a state seeded from the clock
// and the next number from 0 to 98 it gives.
[[nodiscard]] uint32_t ClockSeed(const DosDateTime& now);
[[nodiscard]] int NextRandomNumber(uint32_t& state);

// A ":" whose next byte is a space, and no space before that first ":".
[[nodiscard]] bool IsHeaderLine(std::string_view text);
// The bare address in a header value: between "<" and ">", else the first
// run of bytes other than " ", "(", "<", ")", ">"; empty when there is none.
[[nodiscard]] std::string AddressOf(std::string_view text);

// Opens the user's signature, HOME "SIGNATUR", for reading; false when there
// is none. Every signature the programs write is read through it.
[[nodiscard]] bool OpenSignature(TextFile& signature);
// Copies the signature line by line into the open file; writes nothing
// when there is no such file.
void AppendSignature(TextFile& file);

#endif  // MORVANE_COMMON_DATES_H_
