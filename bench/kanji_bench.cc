// Throughput of the kanji code conversion on a mail-sized corpus.
//
// Makes a few tens of MB of Shift-JIS text (lines of 40 to 80 bytes ending in
// CR LF: ASCII words, hiragana, katakana, kanji and punctuation, all within
// JIS X 0208 so that any converter can take it), converts it line by line
// with SjisToJis and back with JisToSjis in memory, and copies it through
// CopyToJis as the queue writer does. Prints MB/s of Shift-JIS input.
//
// usage: kanji_bench [megabytes [sjis_file [jis_file]]]
// With file names, the corpus and its ISO-2022-JP conversion are left there
// for timing other converters on the same bytes (bench/run_kanji_bench.sh).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/kanji.h"
#include "host/host.h"

namespace {

// A small fixed generator, so every run sees the same corpus.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
};

uint32_t Next(Random& random, uint32_t bound) {
  random.state ^= random.state << 13;
  random.state ^= random.state >> 7;
  random.state ^= random.state << 17;
  return static_cast<uint32_t>(random.state % bound);
}

void AppendPair(std::string& text, int lead, int trail) {
  text += static_cast<char>(lead);
  text += static_cast<char>(trail);
}

// One double-byte character: mostly hiragana, then kanji of the first
// level, katakana and punctuation.
void AppendCharacter(std::string& text, Random& random) {
  const uint32_t kind = Next(random, 100);
  if (kind < 45) {
    AppendPair(text, 0x82, 0x9F + Next(random, 0xF1 - 0x9F + 1));
  } else if (kind < 80) {
    const int lead = 0x89 + Next(random, 0x97 - 0x89 + 1);
    int trail = 0x40 + Next(random, 0xFC - 0x40);
    if (trail >= 0x7F) ++trail;
    AppendPair(text, lead, trail);
  } else if (kind < 93) {
    int trail = 0x40 + Next(random, 0x96 - 0x40);
    if (trail >= 0x7F) ++trail;
    AppendPair(text, 0x83, trail);
  } else {
    static const int kPunctuation[] = {0x41, 0x42, 0x45, 0x75, 0x76, 0x40};
    AppendPair(text, 0x81, kPunctuation[Next(random, 6)]);
  }
}

std::string MakeCorpus(size_t bytes) {
  Random random;
  std::string text;
  text.reserve(bytes + 128);
  while (text.size() < bytes) {
    const size_t length = 40 + Next(random, 41);
    const size_t start = text.size();
    while (text.size() - start < length) {
      if (Next(random, 10) < 4) {
        const size_t word = 2 + Next(random, 7);
        for (size_t i = 0; i < word; ++i)
          text += static_cast<char>('a' + Next(random, 26));
        text += Next(random, 4) == 0 ? ", " : " ";
      } else {
        const size_t run = 2 + Next(random, 10);
        for (size_t i = 0; i < run; ++i) AppendCharacter(text, random);
      }
    }
    text += "\r\n";
  }
  return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != text.npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  return lines;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since)
      .count();
}

// Best of a few runs of fn over all lines; returns MB/s of input bytes.
template <typename Fn>
double Measure(const std::vector<std::string_view>& lines, size_t input_bytes,
               Fn fn, size_t& checksum) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (std::string_view line : lines) checksum += fn(line).size();
    const double seconds = Seconds(start);
    if (seconds < best) best = seconds;
  }
  return input_bytes / 1e6 / best;
}

bool WriteWhole(const char* path, std::string_view bytes) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool ok =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  DosStart(argc, argv);
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
  const std::string corpus = MakeCorpus(megabytes * 1000 * 1000);
  const std::vector<std::string_view> lines = SplitLines(corpus);
  size_t sjis_bytes = 0;
  for (std::string_view line : lines) sjis_bytes += line.size();

  std::string jis_text;
  jis_text.reserve(corpus.size() * 3 / 2);
  for (std::string_view line : lines) jis_text += SjisToJis(line) + "\r\n";
  const std::vector<std::string_view> jis_lines = SplitLines(jis_text);

  size_t checksum = 0;
  const double to_jis = Measure(
      lines, sjis_bytes, [](std::string_view l) { return SjisToJis(l); },
      checksum);
  const double to_sjis = Measure(
      jis_lines, sjis_bytes, [](std::string_view l) { return JisToSjis(l); },
      checksum);

  std::printf(
      "corpus: %zu lines, %.1f MB Shift-JIS (%.1f MB with line ends),"
      " %.1f MB ISO-2022-JP\n",
      lines.size(), sjis_bytes / 1e6, corpus.size() / 1e6,
      jis_text.size() / 1e6);
  std::printf("SjisToJis  %8.1f MB/s\n", to_jis);
  std::printf("JisToSjis  %8.1f MB/s (of Shift-JIS output)\n", to_sjis);

  if (argc > 2) {
    if (!WriteWhole(argv[2], corpus) ||
        (argc > 3 && !WriteWhole(argv[3], jis_text))) {
      std::fprintf(stderr, "kanji_bench: cannot write the corpus\n");
      return 1;
    }
    // The whole way through the host: read, convert, write with CR LF.
    const std::string target = std::string(argv[2]) + ".copy";
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
      const auto start = std::chrono::steady_clock::now();
      CopyToJis(argv[2], target);
      const double seconds = Seconds(start);
      if (seconds < best) best = seconds;
    }
    std::printf("CopyToJis  %8.1f MB/s (file to file)\n",
                corpus.size() / 1e6 / best);
    std::remove(target.c_str());
  }
  std::printf("(checksum %zu)\n", checksum);
  DosExit(0);
}
