// SHA-256 (FIPS 180-4) of bytes fed in pieces: the digest by which a
// program knows a text it has already met without keeping the text (the
// script generator's mails, the converter's queued items). A digest stands
// for its bytes: no one can make two texts with the same digest.
#ifndef MORVANE_COMMON_SHA256_H_
#define MORVANE_COMMON_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using Sha256Digest = std::array<unsigned char, 32>;

struct Sha256 {
  uint32_t state[8];
  uint64_t length = 0;  // bytes fed so far
  unsigned char block[64];
  size_t used = 0;  // bytes of block waiting for the rest of it
};

void Sha256Begin(Sha256& sha);
void Sha256Add(Sha256& sha, std::string_view bytes);
// Feeds bytes framed by their length (four bytes, lowest first): no two ways
// of cutting the same bytes into pieces give one digest.
void Sha256AddPiece(Sha256& sha, std::string_view bytes);
// The digest of all bytes fed since Sha256Begin; sha is used up.
[[nodiscard]] Sha256Digest Sha256End(Sha256& sha);

#endif  // MORVANE_COMMON_SHA256_H_
