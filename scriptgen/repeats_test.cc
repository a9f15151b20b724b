// Which mails of a mailbox repeat one before them, and the lines a pass
// then passes over.
#include "scriptgen/repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two separators differ in their date, so copies of one mail placed under them differ in the
// separator line alone.
const std::string kFrom = "From taro@mypc.mydom Sun Jun  5 09:03:07 1994";
const std::string kLater = "From taro@mypc.mydom Mon Jun  6 10:00:00 1994";

// Each line serves as both the raw and the seen line, so a difference made by conversion does not
// show in these tests.
MailsToPassOver Survey(const std::vector<std::string>& lines) {
  MailSurvey survey;
  for (const std::string& line : lines) SurveyLine(survey, line, line);
  return EndSurvey(survey);
}

TEST(MailSurvey, SameMessageIdHeaderAndBody) {
  const std::vector<std::string> mail = {"Message-Id: <1@x.y>", "To: a", "",
                                         "body", ""};
  // The lines are taken by value: the separator goes into a copy, and mail can be used again for
  // the next one.
  auto with = [&](const std::string& separator,
                  std::vector<std::string> lines) {
    lines.insert(lines.begin(), separator);
    return lines;
  };
  auto join = [](std::vector<std::vector<std::string>> mails) {
    std::vector<std::string> lines;
    for (const auto& m : mails) lines.insert(lines.end(), m.begin(), m.end());
    return lines;
  };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // The numbers expected in MailsToPassOver, where the first separator begins mail 1. Three
    // copies give {2, 3}, because the digest of mail 1 stays in the set and the third copy meets
    // it too. A copy after another mail gives {3}: the mail between has no Message-Id but still
    // takes number 2.
    std::vector<uint64_t> repeats;
  } cases[] = {
      {"another separator", join({with(kFrom, mail), with(kLater, mail)}), {2}},
      {"three copies",
       join({with(kFrom, mail), with(kLater, mail), with(kFrom, mail)}),
       {2, 3}},
      {"a copy after another mail",
       join({with(kFrom, mail), with(kFrom, {"To: b", "", "other"}),
             with(kLater, mail)}),
       {3}},
      {"no Message-Id",
       join({with(kFrom, {"To: a", "", "body"}),
             with(kFrom, {"To: a", "", "body"})}),
       {}},
      {"an empty Message-Id",
       join({with(kFrom, {"Message-Id:  ", "", "b"}),
             with(kFrom, {"Message-Id:  ", "", "b"})}),
       {}},
      {"a Message-Id on the next line",
       join({with(kFrom, {"MESSAGE-ID:", "\t<1@x.y>", "", "b"}),
             with(kFrom, {"MESSAGE-ID:", "\t<1@x.y>", "", "b"})}),
       {2}},
      {"a Message-Id in the body only",
       join({with(kFrom, {"To: a", "", "Message-Id: <1@x.y>"}),
             with(kFrom, {"To: a", "", "Message-Id: <1@x.y>"})}),
       {}},
      {"another header line",
       join({with(kFrom, mail),
             with(kFrom, {"Message-Id: <1@x.y>", "To: b", "", "body", ""})}),
       {}},
      {"another body line",
       join({with(kFrom, mail),
             with(kFrom, {"Message-Id: <1@x.y>", "To: a", "", "body!", ""})}),
       {}},
      {"the same bytes in other lines",
       join({with(kFrom, {"Message-Id: <1@x.y>", "", "ab"}),
             with(kFrom, {"Message-Id: <1@x.y>", "", "a", "b"})}),
       {}},
      {"lines before the first mail",
       {"Message-Id: <1@x.y>", "", "Message-Id: <1@x.y>", ""},
       {}},
  };
  // The name is printed with a failure, as the cases share one expectation.
  for (const Case& c : cases)
    EXPECT_EQ(c.repeats, Survey(c.lines).numbers) << c.name;
}

// A mail whose header cannot be read is set aside, with its place and its
// Message-Id, and a later copy of it is set aside as well, not taken as a
// repeat of a mail taken.
TEST(MailSurvey, MailsSetAside) {
  const std::vector<std::string> lines = {"before",
                                          kFrom,
                                          "Message-Id: <1@x.y>",
                                          "",
                                          "one",
                                          kFrom,
                                          "Message-ID:  <2@x.y> ",
                                          "To: bad",
                                          "",
                                          "two",
                                          kLater,
                                          "Message-ID:  <2@x.y> ",
                                          "To: bad",
                                          "",
                                          "two",
                                          kFrom,
                                          "To: bad",
                                          "",
                                          "three"};
  MailSurvey survey;
  for (size_t i = 0; i < lines.size(); ++i) {
    SurveyLine(survey, lines[i], lines[i]);
    // Marked only after SurveyLine has taken the line, while its mail is still the current one;
    // "To: bad" stands for a header line that cannot be decoded.
    if (lines[i] == "To: bad") SetAsideThisMail(survey);
  }
  const MailsToPassOver mails = EndSurvey(survey);
  // Mail 3 is listed once, as set aside and not also as a repeat of mail 2. Mail 1 is read
  // normally and stays out.
  EXPECT_EQ((std::vector<uint64_t>{2, 3, 4}), mails.numbers);
  ASSERT_EQ(3u, mails.set_aside.size());
  EXPECT_EQ(6u, mails.set_aside[0].line);
  // The two blanks before the id and the one after it are gone.
  EXPECT_EQ("<2@x.y>", mails.set_aside[0].id);
  EXPECT_EQ(3u, mails.set_aside[1].number);
  EXPECT_EQ(11u, mails.set_aside[1].line);
  EXPECT_EQ(4u, mails.set_aside[2].number);
  EXPECT_EQ(16u, mails.set_aside[2].line);
  // A mail is set aside even without a Message-Id, and the id of mail 3 has not carried over to
  // it.
  EXPECT_EQ("", mails.set_aside[2].id);
}

// A separator line in a body begins a mail; in a header it does not.
TEST(PassedOver, TheLinesOfTheMailsToPassOver) {
  // Mail 1 begins at the first kFrom; the kLater after it is still in that header and begins
  // nothing. The empty line ends the header, so the kFrom after "one" begins mail 2 and the last
  // kLater begins mail 3.
  const std::vector<std::string> lines = {"before", kFrom, kLater, "",
                                          "one",    kFrom, "",     "two",
                                          kLater,   "",    "three"};
  MailsToPassOver repeats;
  // Set by hand, so that PassedOver is tested without a survey.
  repeats.numbers = {2};
  MailSkip skip;
  std::string taken;
  for (const std::string& line : lines)
    if (!PassedOver(skip, repeats, line)) taken += line.substr(0, 5) + "|";
  // Each line kept gives its first five bytes and a bar, so an empty line shows as a bar alone and
  // both separators as "From ". Mail 2 is missing with its separator, its empty line and "two",
  // while "before" is kept because it precedes the first mail.
  EXPECT_EQ("befor|From |From ||one|From ||three|", taken);
}

}  // namespace
