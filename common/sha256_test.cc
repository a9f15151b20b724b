// The digest judged by coreutils' sha256sum: every length around the block
// and padding edges, and a large input fed in pieces of every size.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support.h"

namespace {

std::string HexOf(const Sha256Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : digest) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string Sha256Sum(const std::string& bytes) {
  return RunFilter("sha256sum", bytes).substr(0, 64);
}

TEST(Sha256, AsSha256sumGivesIt) {
  std::mt19937 random(5);
  std::vector<std::string> inputs = {"", "abc"};
  for (size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129})
    inputs.push_back(std::string(length, 'a'));
  std::string large;
  for (int i = 0; i < 100000; ++i) large += static_cast<char>(random());
  inputs.push_back(large);
  for (const std::string& input : inputs) {
    Sha256 whole;
    Sha256Begin(whole);
    Sha256Add(whole, input);
    const std::string expected = Sha256Sum(input);
    EXPECT_EQ(expected, HexOf(Sha256End(whole))) << input.size();
    // The same bytes in pieces of any size, an empty one among them.
    Sha256 pieces;
    Sha256Begin(pieces);
    for (size_t at = 0; at < input.size();) {
      const size_t piece = std::min<size_t>(random() % 150, input.size() - at);
      Sha256Add(pieces, std::string_view(input).substr(at, piece));
      at += piece;
    }
    EXPECT_EQ(expected, HexOf(Sha256End(pieces))) << input.size();
  }
}

}  // namespace
