// The digest judged by coreutils' sha256sum: every length around the block
// and padding edges, a large input fed in pieces of every size, and the
// framing of a piece.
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

// A piece is its length, four bytes lowest first, then its bytes: the same
// bytes cut otherwise give another digest.
TEST(Sha256, PieceIsFramedByItsLength) {
  const std::string text(300, 'x');
  Sha256 sha;
  Sha256Begin(sha);
  Sha256AddPiece(sha, text);
  Sha256AddPiece(sha, "");
  EXPECT_EQ(
      Sha256Sum(std::string("\x2c\x01\0\0", 4) + text + std::string(4, '\0')),
      HexOf(Sha256End(sha)));
  Sha256 halves;
  Sha256Begin(halves);
  Sha256AddPiece(halves, std::string_view(text).substr(0, 150));
  Sha256AddPiece(halves, std::string_view(text).substr(150));
  Sha256 whole;
  Sha256Begin(whole);
  Sha256AddPiece(whole, text);
  EXPECT_NE(HexOf(Sha256End(halves)), HexOf(Sha256End(whole)));
}

}  // namespace
