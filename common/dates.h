// Dates, sequence numbers and message identifiers: the pieces that stamp
// every mail and article put into the mail queue.
//
// The sequence file SpoolDir "\mqueue\sequence.seq", shared with the local
// mail system, holds on its first line the last sequence number used (1 to
// 99999999, then 1 again); a queue pair is N".txt" and N".wrk" in the queue
// directory. Dates are Japan time and come in as an argument, so every
// builder here is pure but for the settings and USER it reads. A
// Message-Id ends in the pseudo-random number, "." and the sequence number of
// the message's first queue pair, which no other message in the queue has.
#ifndef MORVANE_COMMON_DATES_H_
#define MORVANE_COMMON_DATES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

// SpoolDir "\mqueue\" and SpoolDir "\mqueue\sequence.seq", never cut.
std::string QueueDirectory();
std::string SequenceFileName();

// The first line of the sequence file; "1" when it cannot be opened.
[[nodiscard]] std::string ReadSequence();
// Replaces the sequence file whole by the one line (never leaving it empty);
// silently does nothing when it cannot be created or replaced. A failure to
// write it ends the program (run-time error).
void WriteSequence(std::string_view number);

// The numbers of the queue pairs. The sequence file is written ahead: when
// a pair takes a number beyond what this run last wrote there, the file gets
// a number a block further on (1, then 2, 4, ... up to 256 numbers), so that
// the numbers up to it are this run's and a run stopped anyhow never leaves
// a number that another run takes again. When the program ends, the file is
// given the last number used, unless another program has written it since.
//
// REQUIRES (both): the queue lock is held. The next free number for a pair,
// after the last this run used; nothing is written.
[[nodiscard]] std::string TakeSequenceNumber();
// The number is used, from now on: the sequence file is advanced as needed
// (called before the number's pair is placed).
void UseSequenceNumber(std::string_view number);
// Gives the sequence file the last number used, when it still holds what this
// run wrote ahead, and lets the run's numbers go; done when the program ends.
void SettleSequence();

// The queue lock, on the queue directory itself: a sequence number is
// chosen, its pair placed and the sequence file written under it, so runs
// at the same time never take one number twice. Taking it again while held
// only counts; a lock that cannot be had leaves the queue unlocked, and the
// queue files' own creation then says what is wrong.
void LockQueue();
void UnlockQueue();

// Creates a new temporary file in the queue directory, mode 0600; ends the
// program (exit code 5) naming shown (or, when shown is empty, the next
// pair's N.txt) when it cannot be made.
void CreateQueueTemporaryOrStop(TextFile& file, std::string& name,
                                std::string_view shown);
// Gives the closed temporary file the queue name; ends the program (exit
// code 5) naming it when it cannot. The queue reaches the disk before the
// program ends.
void PlaceInQueueOrStop(std::string_view temporary, std::string_view name);
// The first number from number on (number included, stepping with
// NextNumberText) whose N.txt and N.wrk are both absent from the queue.
[[nodiscard]] std::string FreeSequenceNumber(std::string number);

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
