// The mail queue SpoolDir "\mqueue\", shared with the local mail system: the
// one owner of its files, their names and their numbers.
//
// A pair is N".txt" (the message) and N".wrk" (its envelope: exactly three
// lines, the recipient's mail domain, the sender, the recipient), N a
// decimal number from 1 to 99999999 without leading zeros, the names in any
// case; while a runner hands a pair on, its N.wrk is named N".out". The
// sequence file "sequence.seq" holds on its first line the last number
// used, or one a run took ahead. Numbers are taken and pairs placed under
// the queue lock; a pair is written under temporary names of this run's own
// and appears N.txt first, N.wrk last, each in one step that never writes
// over a file, so a pair whose N.wrk is there is whole and no number is
// taken twice. Every other file of the queue (the sequence file,
// temporaries) is not a pair. An item the converter queues is recorded in
// the history (common/history.h) under the same lock once its pairs are
// placed: a program stopped anywhere leaves the item queued and recorded,
// or not recorded, never recorded and not queued; a signal that ends it
// leaves the item queued and recorded or neither, and never a half pair.
#ifndef MORVANE_COMMON_QUEUE_H_
#define MORVANE_COMMON_QUEUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/history.h"
#include "host/host.h"

// SpoolDir "\mqueue\" and SpoolDir "\mqueue\sequence.seq", never cut.
std::string QueueDirectory();
std::string SequenceFileName();

// The DOS names of the files of pair number in the queue directory queue.
struct PairNames {
  std::string number;
  std::string txt, wrk, out;  // N.txt, N.wrk and N.out
};
[[nodiscard]] PairNames NamesOfPair(std::string_view queue,
                                    std::string_view number);

// ---- Numbers ---------------------------------------------------------------

// The first line of the sequence file; "1" when it cannot be opened.
[[nodiscard]] std::string ReadSequence();
// Replaces the sequence file whole by the one line (never leaving it empty);
// silently does nothing when it cannot be created or replaced. A failure to
// write it ends the program (run-time error).
void WriteSequence(std::string_view number);

// The sequence file is written ahead: when a pair takes a number beyond what
// this run last wrote there, the file gets a number a block further on (1,
// then 2, 4, ... up to 256 numbers), so that the numbers up to it are this
// run's and a run stopped anyhow never leaves a number that another run
// takes again. When the program ends, the file is given the last number
// used, unless another program has written it since.
//
// REQUIRES (both): the queue lock is held. The next free number for a pair,
// after the last this run used; nothing is written.
[[nodiscard]] std::string TakeSequenceNumber();
// The number is used, from now on: the sequence file is advanced as needed
// (StartPair does it before the number's pair is placed). The number last
// used may be used again: it stays written off, nothing is written.
void UseSequenceNumber(std::string_view number);
// Gives the sequence file the last number used, when it still holds what this
// run wrote ahead, and lets the run's numbers go; done when the program ends.
void SettleSequence();
// The first number from number on (number included, stepping with
// NextNumberText) whose N.txt and N.wrk are both absent from the queue.
[[nodiscard]] std::string FreeSequenceNumber(std::string number);

// The queue lock, on the queue directory itself: numbers are taken, pairs
// placed and claimed, and the sequence file written under it. Taking it
// again while held only counts; a lock that cannot be had leaves the queue
// unlocked, and the queue files' own creation then says what is wrong.
void LockQueue();
void UnlockQueue();
// True while this program holds the queue lock.
[[nodiscard]] bool QueueIsLocked();

// ---- Writing a pair --------------------------------------------------------

// The three lines of N.wrk: the recipient's mail domain, the sender's
// address (empty for a message without a sender), the recipient's address.
struct Envelope {
  std::string domain, sender, recipient;
};

// A pair being written: N.txt under its temporary name, open for the message.
// Every pair of the queue is written through StartPair and PlacePair.
struct PairWriter {
  PairNames names;
  TextFile txt;
  std::string temporary;
};

// REQUIRES: the queue lock is held, from TakeSequenceNumber to PlacePair
// (for a number UseSequenceNumber wrote off under an earlier lock, from
// StartPair to PlacePair).
// Uses the number and opens its message for writing into pair.txt; ends the
// program (exit code 5) naming N.txt when it cannot be created.
void StartPair(PairWriter& pair, std::string_view number);
// Writes the envelope, then gives the message its name N.txt and the
// envelope its name N.wrk, with the ending signals held: the pair is whole.
// Ends the program (exit code 5) naming the file that cannot be created,
// closed or placed, and takes N.txt back when N.wrk cannot be placed. The
// queue reaches the disk before the program ends.
void PlacePair(PairWriter& pair, const Envelope& envelope);

// ---- Items of the history -------------------------------------------------

// REQUIRES (both): the queue lock is held from BeginItem to EndItem. The
// pairs placed from BeginItem on are the item's; EndItem records the item in
// the history when at least one of them was placed (nothing was queued
// else, and nothing is recorded), and says whether one was. The ending
// signals are held in between.
void BeginItem(const ItemKey& key);
bool EndItem();

// ---- Reading the queue -----------------------------------------------------

// The numbers that have an N.txt, N.wrk or N.out in the queue directory
// queue, in number order. False when the directory cannot be read.
[[nodiscard]] bool ListQueueNumbers(std::string_view queue,
                                    std::vector<uint32_t>& numbers);

// The number of a pair file's name (N.txt, N.wrk, N.out in any case), or 0
// when the name is not one.
[[nodiscard]] uint32_t PairNumber(std::string_view name);
// Reads an envelope file (N.wrk or N.out) as mail others wrote; an empty
// text when it holds exactly three lines and a recipient, else what is wrong
// with it.
[[nodiscard]] std::string ReadEnvelope(std::string_view name,
                                       Envelope& envelope);

#endif  // MORVANE_COMMON_QUEUE_H_
