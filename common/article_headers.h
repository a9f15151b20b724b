// The header lines of the converter's news articles, as the converter
// writes them and the request composer reads them back: each name with its
// ": ", byte for byte.
#ifndef MORVANE_COMMON_ARTICLE_HEADERS_H_
#define MORVANE_COMMON_ARTICLE_HEADERS_H_

#include <string_view>

inline constexpr std::string_view kPathHeader = "Path: ";
inline constexpr std::string_view kNewsgroupsHeader = "Newsgroups: ";
inline constexpr std::string_view kSubjectHeader = "Subject: ";
inline constexpr std::string_view kFollowupToHeader = "Followup-To: ";
inline constexpr std::string_view kFromHeader = "From: ";
inline constexpr std::string_view kHandleNameHeader = "Handle-Name: ";
inline constexpr std::string_view kMesMessageIdHeader = "Mes-Message-id: ";
inline constexpr std::string_view kReferencesHeader = "References: ";
inline constexpr std::string_view kForumNameHeader = "Forum-Name: ";
inline constexpr std::string_view kDistributionHeader = "Distribution: ";
inline constexpr std::string_view kMessageIdHeader = "Message-Id: ";

// The online service's mail domain: member ID, "@" and this is a mail
// address, and the end of every message article's Message-Id.
inline constexpr std::string_view kServiceDomain = "niftyserve.or.jp";

// The subject of a list article begins so; the call date and ")" follow.
inline constexpr std::string_view kListSubjectStart = "Libraly list (";

#endif  // MORVANE_COMMON_ARTICLE_HEADERS_H_
