// The threads of conference messages: the history's records of message
// articles, the walk up a thread and the References header.

#include "common/threads.h"

#include <algorithm>

#include "common/article_headers.h"
#include "common/history.h"
#include "common/text.h"

namespace {

// Keeps each conference message's place in its thread as a small packed history record, and builds
// References lines from those records. PlaceMessage checks and parses the header fields,
// FindThread walks from parent to parent through the history, and RememberMessage stores the
// outcome. That order matters, because the record includes the parent_known and first that
// FindThread fills in. ValueOf and RememberedOf must handle the same fields in the same order and
// widths, since the record carries no marks between them.
constexpr size_t kMostReferences = 21;
constexpr size_t kFoldAt = 78;
// 16 bits would end at 65535; 17 reach 131071. With four such numbers, three 5-bit letters and two
// flags, a record takes 85 of the 88 bits in its 11 bytes.
constexpr int kNumberBits = 17;  // 99999 at most

// ---- The record's value ----------------------------------------------------

// Fields packed into the value, lowest bit first.
struct Packer {
  // Must start as zeros for packing, because Put only sets bits and never clears one.
  RecordValue value{};
  size_t at = 0;  // the next bit
};

// Bits of field above the given width are dropped. A field may cross bytes: 5 in 3 bits from bit 6
// sets bit 6 of byte 0 and bit 0 of byte 1.
void Put(Packer& packer, uint32_t field, int bits) {
  for (int i = 0; i < bits; ++i, ++packer.at)
    if (field >> i & 1)
      packer.value[packer.at / 8] |=
          static_cast<unsigned char>(1u << (packer.at % 8));
}

uint32_t Take(Packer& packer, int bits) {
  uint32_t field = 0;
  for (int i = 0; i < bits; ++i, ++packer.at)
    if (packer.value[packer.at / 8] >> (packer.at % 8) & 1) field |= 1u << i;
  return field;
}

// A message as its record holds it.
struct Remembered {
  uint32_t number = 0, parent = 0;
  bool long_layout = false;
  std::string member_id;
  bool parent_known = false;
  uint32_t first = 0;
};

// Relies on a member ID already checked by PlaceMessage: stoul throws on a tail without digits,
// and letters must fit 5 bits. "MXT05137" is stored as 12, 23, 19 and 5137.
RecordValue ValueOf(const MessageThread& thread) {
  Packer packer;
  Put(packer, thread.number, kNumberBits);
  Put(packer, thread.parent, kNumberBits);
  Put(packer, thread.long_layout, 1);
  for (int i = 0; i < 3; ++i)
    Put(packer, static_cast<uint32_t>(thread.member_id[i] - 'A'), 5);
  Put(packer, static_cast<uint32_t>(std::stoul(thread.member_id.substr(3))),
      kNumberBits);
  Put(packer, thread.parent_known, 1);
  Put(packer, thread.first, kNumberBits);
  return packer.value;
}

Remembered RememberedOf(const RecordValue& value) {
  Packer packer;
  packer.value = value;
  Remembered message;
  message.number = Take(packer, kNumberBits);
  message.parent = Take(packer, kNumberBits);
  message.long_layout = Take(packer, 1) != 0;
  for (int i = 0; i < 3; ++i)
    message.member_id.push_back(static_cast<char>('A' + Take(packer, 5)));
  message.member_id += ZeroPad(Take(packer, kNumberBits), 5);
  message.parent_known = Take(packer, 1) != 0;
  message.first = Take(packer, kNumberBits);
  return message;
}

// The number goes in by value, so "041" and "00041" lead to the same record.
ItemKey KeyOf(std::string_view newsgroup, uint32_t number) {
  ItemDigest digest;
  BeginItemDigest(digest, ItemKind::kArticle);
  AddItemText(digest, newsgroup);
  AddItemText(digest, NumberText(number));
  return EndItemDigest(digest);
}

bool Find(std::string_view newsgroup, uint32_t number, Remembered& message) {
  RecordValue value{};
  if (!FindRecord(KeyOf(newsgroup, number), value)) return false;
  message = RememberedOf(value);
  // Confirms that the record is for the number asked. message has been overwritten even when this
  // is false, so use it only after true.
  return message.number == number;
}

std::string IdOf(std::string_view newsgroup, const Remembered& message) {
  const int width = message.long_layout ? 5 : 3;
  return MessageArticleId(
      newsgroup,
      ZeroPad(message.number, width) + "/" + ZeroPad(message.parent, width),
      message.member_id);
}

// The value of a field of digits alone; false for any other.
bool DigitsValue(std::string_view digits, uint32_t& value) {
  if (digits.empty()) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // No overflow check: the callers pass at most 5 digits. On a false return value may hold a
    // partial number.
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string MessageArticleId(std::string_view newsgroup,
                             std::string_view number,
                             std::string_view member_id) {
  std::string dotted(number);
  const size_t slash = dotted.find('/');
  if (slash != std::string::npos) dotted[slash] = '.';
  return "<" + std::string(newsgroup) + "." + dotted + "." +
         std::string(member_id) + "@" + std::string(kServiceDomain) + ">";
}

void PlaceMessage(MessageThread& thread, std::string_view newsgroup,
                  std::string_view number, std::string_view member_id) {
  thread = MessageThread{};
  const size_t slash = number.find('/');
  // A missing slash gives npos, which is refused here as well.
  if (slash != 3 && slash != 5) return;
  const size_t width = slash;
  if (number.size() != 2 * width + 1) return;
  if (!DigitsValue(number.substr(0, width), thread.number) ||
      !DigitsValue(number.substr(width + 1), thread.parent))
    return;
  uint32_t member_number = 0;
  // The length test comes first, so that the three letters and the tail are known to exist. The
  // parsed number serves only as a check; the ID is kept as text.
  if (member_id.size() != 8 ||
      !std::all_of(member_id.begin(), member_id.begin() + 3,
                   [](char c) { return c >= 'A' && c <= 'Z'; }) ||
      !DigitsValue(member_id.substr(3), member_number))
    return;
  // Set only after every check. A refused message may already have number filled in, so callers
  // must test placed.
  thread.placed = true;
  thread.newsgroup = newsgroup;
  thread.long_layout = width == 5;
  thread.member_id = member_id;
  if (thread.parent == thread.number) thread.parent = 0;
  thread.first = thread.number;
}

void FindThread(MessageThread& thread) {
  thread.references.clear();
  thread.parent_known = false;
  thread.first = thread.number;
  Remembered parent;
  if (thread.parent == 0 || !Find(thread.newsgroup, thread.parent, parent))
    return;
  thread.parent_known = true;
  // A parent with a known parent passes on the first it was stored with; otherwise the parent
  // itself starts the known thread.
  thread.first = parent.parent_known ? parent.first : parent.number;
  // Up the thread from the parent, as far as each message's own parent was
  // known when it was queued: the 20 nearest, and the first above them.
  std::vector<uint32_t> numbers;
  Remembered at = parent;
  for (;;) {
    numbers.push_back(at.number);
    thread.references.push_back(IdOf(thread.newsgroup, at));
    // Goes by what was known at queueing: if 42 was queued before its parent 41, a comment on 42
    // gets only 42, even with 41 in the history now.
    if (!at.parent_known) break;
    Remembered above;
    if (!Find(thread.newsgroup, at.parent, above) ||
        std::find(numbers.begin(), numbers.end(), above.number) !=
            numbers.end())
      break;  // lost from a damaged history, or a loop of damage
    // Reached with 20 ids taken and another message above. The last place goes to the thread's
    // first instead: message 23 of a chain gets 22 down to 3, then 1, leaving out 2. The search in
    // numbers keeps an id from appearing twice.
    if (numbers.size() == kMostReferences - 1) {
      Remembered first;
      if (Find(thread.newsgroup, thread.first, first) &&
          std::find(numbers.begin(), numbers.end(), first.number) ==
              numbers.end())
        thread.references.push_back(IdOf(thread.newsgroup, first));
      break;
    }
    at = above;
  }
  // The walk collected the nearest first, while the header wants the oldest first.
  std::reverse(thread.references.begin(), thread.references.end());
}

void RememberMessage(const MessageThread& thread) {
  AddRecord(KeyOf(thread.newsgroup, thread.number), ValueOf(thread));
}

// The added 1 counts the joining blank. "References: " with a 30-byte id is 42 bytes; a 35-byte id
// brings it to exactly 78 and stays, while a 36-byte one starts a new line.
std::vector<std::string> ReferencesLines(const std::vector<std::string>& ids) {
  std::vector<std::string> lines;
  for (const std::string& id : ids) {
    if (lines.empty())
      lines.push_back(std::string(kReferencesHeader) + id);
    else if (lines.back().size() + 1 + id.size() > kFoldAt)
      lines.push_back(" " + id);
    else
      lines.back() += " " + id;
  }
  return lines;
}
