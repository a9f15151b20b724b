// The threads of conference messages. A message's header line gives its own
// number and that of the message it comments on ("832/831": 832, a comment
// on 831; a message that comments on none gives 0 or its own number). Every
// message article queued is remembered in the history (common/history.h),
// under its newsgroup and its number, so that a comment on it, queued in the
// same run or a later one, gets a "References: " header: the Message-Ids of
// the messages above it in the thread as far as they were known, oldest
// first, at most 21 of them (the thread's first and the 20 nearest), folded
// so that no line passes 78 bytes. A message whose parent is not known gets
// none: an id is never made up.
//
// The record (kind kArticle, keyed by the newsgroup and the number's value)
// packs into its 11 bytes the message's own number, the number it comments
// on, whether they have 3 or 5 digits, its author's member ID (three capital
// letters, five digits) — all its Message-Id is made of besides the
// newsgroup — whether its parent was known when it was queued, and the
// number of its thread's first message then. A record never changes, so the
// References of a comment are its parent's as queued and then the parent.
#ifndef MORVANE_COMMON_THREADS_H_
#define MORVANE_COMMON_THREADS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A message's place in its thread: taken from its header line by
// PlaceMessage, looked up by FindThread when its article is opened and
// remembered with RememberMessage when it is queued.
struct MessageThread {
  bool placed = false;  // the fields below are a message's
  std::string newsgroup;
  uint32_t number = 0, parent = 0;  // parent 0: a comment on none
  bool long_layout = false;         // 5 digits each, else 3
  std::string member_id;
  bool parent_known = false;
  uint32_t first = 0;  // the first message of its thread that is known
  std::vector<std::string> references;  // Message-Ids, oldest first
};

// The Message-Id of a message article: "<", the newsgroup, ".", the number
// with its "/" made ".", ".", the member ID, "@", the service's domain, ">".
[[nodiscard]] std::string MessageArticleId(std::string_view newsgroup,
                                           std::string_view number,
                                           std::string_view member_id);

// Takes the message's place from its newsgroup, its number as the header
// line gave it ("832/831", "12874/12873") and its author's member ID;
// thread.placed stays false for fields of another shape.
void PlaceMessage(MessageThread& thread, std::string_view newsgroup,
                  std::string_view number, std::string_view member_id);

// REQUIRES (both): the queue lock is held, and thread.placed.
// Fills in the references, parent_known and first from the history.
void FindThread(MessageThread& thread);
// Remembers the message in the history, unless it is there already.
void RememberMessage(const MessageThread& thread);

// The "References: " header of the ids, folded before a blank so that no
// line passes 78 bytes (an id too long for that stands on a line alone);
// no line for none.
[[nodiscard]] std::vector<std::string> ReferencesLines(
    const std::vector<std::string>& ids);

#endif  // MORVANE_COMMON_THREADS_H_
