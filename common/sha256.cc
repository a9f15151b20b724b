// SHA-256 as FIPS 180-4 gives it: 64-byte blocks, 64 rounds, the length in
// bits at the end of the padding.

#include "common/sha256.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One round: d and h take the new values, the other letters stay as they
// are, and the caller names the letters one place on for the next round
// instead of moving the values.
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e,
                  uint32_t f, uint32_t g, uint32_t& h, uint32_t k, uint32_t w) {
  const uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) +
                      (g ^ (e & (f ^ g))) + k + w;  // choice
  const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) +
                      ((a & b) | (c & (a | b)));  // majority
  d += t1;
  h = t1 + t2;
}

void Compress(uint32_t state[8], const unsigned char* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 =
        Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 =
        Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Eight rounds a step, each with the letters one place on.
  for (int i = 0; i < 64; i += 8) {
    Round(a, b, c, d, e, f, g, h, kRound[i], w[i]);
    Round(h, a, b, c, d, e, f, g, kRound[i + 1], w[i + 1]);
    Round(g, h, a, b, c, d, e, f, kRound[i + 2], w[i + 2]);
    Round(f, g, h, a, b, c, d, e, kRound[i + 3], w[i + 3]);
    Round(e, f, g, h, a, b, c, d, kRound[i + 4], w[i + 4]);
    Round(d, e, f, g, h, a, b, c, kRound[i + 5], w[i + 5]);
    Round(c, d, e, f, g, h, a, b, kRound[i + 6], w[i + 6]);
    Round(b, c, d, e, f, g, h, a, kRound[i + 7], w[i + 7]);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

void Sha256Begin(Sha256& sha) {
  std::memcpy(sha.state, kStart, sizeof kStart);
  sha.length = 0;
  sha.used = 0;
}

void Sha256Add(Sha256& sha, std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may have no data at all
  sha.length += bytes.size();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = bytes.size();
  if (sha.used > 0) {
    const size_t take = std::min(left, sizeof sha.block - sha.used);
    std::memcpy(sha.block + sha.used, in, take);
    sha.used += take;
    in += take;
    left -= take;
    if (sha.used < sizeof sha.block) return;
    Compress(sha.state, sha.block);
    sha.used = 0;
  }
  for (; left >= sizeof sha.block; in += 64, left -= 64)
    Compress(sha.state, in);
  std::memcpy(sha.block, in, left);
  sha.used = left;
}

void Sha256AddPiece(Sha256& sha, std::string_view bytes) {
  char length[4];
  for (int i = 0; i < 4; ++i)
    length[i] = static_cast<char>((bytes.size() >> (8 * i)) & 0xFF);
  Sha256Add(sha, std::string_view(length, 4));
  Sha256Add(sha, bytes);
}

Sha256Digest Sha256End(Sha256& sha) {
  const uint64_t bits = sha.length * 8;
  sha.block[sha.used++] = 0x80;
  if (sha.used > 56) {
    std::memset(sha.block + sha.used, 0, sizeof sha.block - sha.used);
    Compress(sha.state, sha.block);
    sha.used = 0;
  }
  std::memset(sha.block + sha.used, 0, 56 - sha.used);
  for (int i = 0; i < 8; ++i)
    sha.block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Compress(sha.state, sha.block);
  Sha256Digest digest;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] =
          static_cast<unsigned char>(sha.state[i] >> (24 - 8 * j));
  return digest;
}
