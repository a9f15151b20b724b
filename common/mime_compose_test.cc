/*
 * Checks the pure parts of the composer, which turn answers into header values and an encoder
 * command line, and the DOS wildcard match used with file names. The dialog, the encoder and the
 * work file are never run, so no console or mmencode is needed. Answers are given in upper case
 * because the answer tables compare bytes as they stand; the dialog upper-cases what the user
 * types first. Most tests walk a table of cases, and the text streamed after an expectation names
 * the case that failed.
 */
#include "common/mime_compose.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "common/mime_files.h"
#include "common/sjis.h"

namespace {

TEST(MimeComposeTest, TransferAnswers) {
  struct Case {
    const char* answer;
    const char* header;
    Transfer transfer;
  };
  // "B" is refused because it begins both "BA" and "BI" but completes neither prefix. The empty
  // answer is refused too, so this question has no default.
  const Case cases[] = {
      {"7", "7bit", Transfer::kCopy},
      {"8BIT", "7bit", Transfer::kJis},
      {"BA", "base64", Transfer::kBase64},
      {"BINARY", "base64", Transfer::kBase64},
      {"Q", "quoted-printable", Transfer::kQuoted},
      {"B", "", Transfer::kNone},
      {"", "", Transfer::kNone},
      {"Z", "", Transfer::kNone},
  };
  for (const Case& c : cases) {
    // Left unset on purpose of the check below: TransferEncodingOf must write it even for a
    // refused answer, where kNone is expected.
    Transfer transfer;
    EXPECT_EQ(TransferEncodingOf(c.answer, transfer), c.header) << c.answer;
    EXPECT_EQ(transfer, c.transfer) << c.answer;
  }
}

TEST(MimeComposeTest, TypesAndSubtypes) {
  // "A" alone could be application or audio, so two letters are needed there, while one is enough
  // for the other types.
  const char* const types[][2] = {{"AP", "application"},
                                  {"AUDIO", "audio"},
                                  {"I", "image"},
                                  {"M", "message"},
                                  {"T", "text"},
                                  {"V", "video"},
                                  {"A", ""},
                                  {"AX", ""},
                                  {"", ""}};
  for (const auto& t : types) EXPECT_EQ(ContentTypeOf(t[0]), t[1]) << t[0];
  // "X-MA" fails because the X-MAKI and X-MAG answers must match whole, and the fallback on the
  // third character knows no 'M'. "X-N" passes on its third character alone, whereas 'Q' needs a
  // fourth.
  const char* const subtypes[][3] = {{"image", "", "gif"},
                                     {"image", "JPG", "jpeg"},
                                     {"image", "X-MAKI", "x-maki"},
                                     {"image", "X-MAG", "x-mag"},
                                     {"image", "X-MA", ""},
                                     {"image", "X-GRA", "x-gra"},
                                     {"image", "X-N", "x-naplps"},
                                     {"image", "X-Q4", "x-q4"},
                                     {"image", "X-Q0", "x-q0"},
                                     {"image", "X-QNH", "x-qnh"},
                                     {"image", "XYZ", ""},
                                     {"message", "", ""},
                                     {"message", "E", "external-body"},
                                     {"message", "R", "rfc822"},
                                     {"text", "", "plain"},
                                     {"text", "RICH", "richtext"},
                                     {"application", "", "octet-stream"},
                                     {"application", "P", "postscript"},
                                     {"application", "Z", ""}};
  for (const auto& s : subtypes)
    EXPECT_EQ(SubtypeOf(s[0], s[1]), s[2]) << s[0] << " " << s[1];
  EXPECT_EQ(
      ContentTypeValue("application", "octet-stream", "C:\\WORK\\DATA.LZH"),
      "application/octet-stream; name=\"data.lzh\"");
  // A '"' in the name never closes the quoted string; a '\' that is the
  // second byte of a Shift-JIS character stays as it is.
  EXPECT_EQ(ContentTypeValue("application", "octet-stream", "say \"hi\".bin"),
            "application/octet-stream; name=\"say \\\"hi\\\".bin\"");
  // In Shift-JIS this character is the bytes 0x95 0x5C, so taking the file name must not cut at
  // the second byte as if it were a path separator.
  EXPECT_EQ(ContentTypeValue("application", "octet-stream",
                             "C:\\" + std::string("表\".bin"_sj)),
            "application/octet-stream; name=\"" + std::string("表\\\".bin"_sj) +
                "\"");
  EXPECT_EQ(ContentTypeValue("text", "plain", ".\\a.txt"),
            "text/plain; charset=ISO-2022-JP");
  EXPECT_EQ(ContentTypeValue("audio", "basic", "a.au"), "audio/basic");
}

TEST(MimeComposeTest, EncoderCommandQuotesHostNames) {
  unsetenv("COMSPEC");
  unsetenv("MORVANE_ROOT");
  EXPECT_EQ(
      EncoderCommand(Transfer::kBase64, ".\\it's.gif", "\\tmp\\dovazu.$B$"),
      "mmencode './it'\\''s.gif'> '/tmp/dovazu.$B$'");
  // Without the "./" in front, the file name "-q" would reach mmencode as its option.
  EXPECT_EQ(EncoderCommand(Transfer::kQuoted, "C:-q", "dovazu.$B$"),
            "mmencode -q './-q'> './dovazu.$B$'");
  // COMSPEC reads the line as the POSIX shell does: the same quotes.
  setenv("COMSPEC", "/bin/interp", 1);
  EXPECT_EQ(
      EncoderCommand(Transfer::kBase64, "my file.gif", "\\tmp\\dovazu.$B$"),
      "mmencode './my file.gif'> '/tmp/dovazu.$B$'");
  unsetenv("COMSPEC");
}

TEST(MimeComposeTest, DosPatterns) {
  // "PIC?.*" matches "pic.gif" because a '?' at the end of the base name may stand for nothing,
  // but "P?.*" covers at most two characters there and "pic" has three.
  const struct {
    const char *pattern, *name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},    {"*.*", "a.tar.gz", true},
      {"*.GIF", "pic.gif", true}, {"*.GIF", "pic.gif.txt", false},
      {"P?C.*", "pic.gif", true}, {"PIC?.*", "pic.gif", true},
      {"P?.*", "pic.gif", false}, {"A*", "b", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosPatternMatches(c.pattern, c.name), c.matches)
        << c.pattern << " " << c.name;
}

}  // namespace
