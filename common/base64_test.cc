#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support.h"

namespace {

// Every byte value in sizes around the line's 54 bytes, written and read
// back in blocks of several sizes, judged by coreutils' base64.
TEST(Base64StreamTest, AgreesWithBase64InAnyBlocks) {
  std::string bytes;
  for (int i = 0; i < 700; ++i) bytes += static_cast<char>((i * 97) & 0xFF);
  for (size_t size : {0u, 1u, 2u, 3u, 53u, 54u, 55u, 108u, 700u}) {
    const std::string data = bytes.substr(0, size);
    const std::string judged = RunFilter("base64 -w 72", data);
    for (size_t block : {1u, 7u, 54u, 4096u}) {
      SCOPED_TRACE(std::to_string(size) + " in blocks of " +
                   std::to_string(block));
      Base64Writer writer;
      std::string coded;
      for (size_t at = 0; at < data.size(); at += block)
        Base64Put(writer, std::string_view(data).substr(at, block), coded);
      Base64End(writer, coded);
      EXPECT_EQ(coded, judged);
      Base64Reader reader;
      std::string back;
      for (size_t at = 0; at < coded.size(); at += block)
        ASSERT_TRUE(Base64Take(
            reader, std::string_view(coded).substr(at, block), back));
      ASSERT_TRUE(Base64Finish(reader, back));
      EXPECT_EQ(Hex(back), Hex(data));
    }
  }
}

TEST(Base64StreamTest, ReaderRefusesWhatIsNoBase64) {
  const struct {
    const char* text;
    bool taken, finished;
  } cases[] = {
      {"QUJD\r\n QQ==\n", true, true},
      {"QUI", true, true},  // two whole bytes, no filler
      {"QUJ!", false, false},
      {"Q===", false, false},      // the filler after one character
      {"QQ==QUJD", false, false},  // nothing after the filler
      {"QUJDQ", true, false},      // one character holds no byte
  };
  for (const auto& c : cases) {
    Base64Reader reader;
    std::string out;
    const bool taken = Base64Take(reader, c.text, out);
    EXPECT_EQ(taken, c.taken) << c.text;
    if (taken) {
      EXPECT_EQ(Base64Finish(reader, out), c.finished) << c.text;
    }
  }
}

}  // namespace
