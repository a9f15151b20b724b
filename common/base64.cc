// Base64 groups, whole texts and streams.

#include "common/base64.h"

#include <algorithm>
#include <array>

#include "common/numbers.h"

namespace {

// Turns bytes into base64 and back, for whole texts and for streams that arrive in blocks of any
// size. Writing goes through AppendBase64, which cuts its input into groups of three; the stream
// writer first gathers the input of one line and hands it over whole. Reading collects character
// values in a Base64Reader and unpacks them when the fourth arrives. Base64End and Base64Finish
// close a stream, deal with its short last group and leave the state ready for another.
constexpr size_t kLine = 72;                  // characters
// 72 / 4 * 3 is 54, a multiple of three, so only the last line of a stream can need "=".
constexpr size_t kLineBytes = kLine / 4 * 3;  // input bytes a line

// Value of every byte as a base64 character; -1 outside the alphabet.
constexpr std::array<int8_t, 256> MakeValues() {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (size_t i = 0; i < kBase64Alphabet.size(); ++i)
    values[static_cast<unsigned char>(kBase64Alphabet[i])] =
        static_cast<int8_t>(i);
  return values;
}
constexpr std::array<int8_t, 256> kValues = MakeValues();

// Gives zero past the end, so the spare low bits in the last character of a short group are zero.
uint8_t ByteAt(std::string_view bytes, size_t index) {
  return index < bytes.size() ? static_cast<uint8_t>(bytes[index]) : 0;
}

// The four characters of a group of one to three bytes.
void AppendGroup(std::string_view bytes, std::string& out) {
  const uint8_t b1 = ByteAt(bytes, 0);
  const uint8_t b2 = ByteAt(bytes, 1);
  const uint8_t b3 = ByteAt(bytes, 2);
  out.push_back(kBase64Alphabet[ShiftRight8(b1, 2)]);
  out.push_back(
      kBase64Alphabet[Or8(ShiftLeft8(And8(b1, 0x03), 4), ShiftRight8(b2, 4))]);
  out.push_back(bytes.size() > 1
                    ? kBase64Alphabet[Or8(ShiftLeft8(And8(b2, 0x0F), 2),
                                          ShiftRight8(b3, 6))]
                    : '=');
  out.push_back(bytes.size() > 2 ? kBase64Alphabet[And8(b3, 0x3F)] : '=');
}

}  // namespace

int Base64Value(char c) { return kValues[static_cast<unsigned char>(c)]; }

void AppendBase64Bytes(const uint8_t (&values)[4], size_t count,
                       std::string& out) {
  const char group[3] = {
      static_cast<char>(
          Or8(ShiftLeft8(values[0], 2), ShiftRight8(values[1], 4))),
      static_cast<char>(
          Or8(ShiftLeft8(values[1], 4), ShiftRight8(values[2], 2))),
      static_cast<char>(Or8(ShiftLeft8(values[2], 6), values[3])),
  };
  // The values 16, 20 and 8 of "QUI" give the bytes 65 and 66, "AB"; count 2 drops the third byte.
  out.append(group, std::min<size_t>(count, 3));
}

void AppendBase64(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3)
    AppendGroup(bytes.substr(at, 3), out);
}

void Base64Put(Base64Writer& writer, std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    // A full line is written out at once, so held is shorter than 54 bytes here and take is at
    // least 1.
    const size_t take = std::min(bytes.size(), kLineBytes - writer.held.size());
    writer.held.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (writer.held.size() == kLineBytes) {
      AppendBase64(writer.held, out);
      out.push_back('\n');
      writer.held.clear();
    }
  }
}

void Base64End(Base64Writer& writer, std::string& out) {
  if (!writer.held.empty()) {
    AppendBase64(writer.held, out);
    out.push_back('\n');
  }
  writer.held.clear();
}

// On false, out keeps the bytes of the groups completed before the refused character.
bool Base64Take(Base64Reader& reader, std::string_view text, std::string& out) {
  for (const char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      // Padding ends a quantum of two or three characters.
      if (reader.count < 2 || reader.count + reader.padding >= 4) return false;
      ++reader.padding;
      continue;
    }
    const int value = Base64Value(c);
    // After a "=" only blanks, line ends and further filler may follow. The padding count stays in
    // the reader, so this holds across blocks until Base64Finish.
    if (value < 0 || reader.padding > 0) return false;
    reader.values[reader.count] = static_cast<uint8_t>(value);
    if (++reader.count == 4) {
      AppendBase64Bytes(reader.values, 3, out);
      reader = Base64Reader();
    }
  }
  return true;
}

bool Base64Finish(Base64Reader& reader, std::string& out) {
  const Base64Reader last = reader;
  reader = Base64Reader();
  if (last.count == 1) return false;
  // Two characters hold one byte, three hold two.
  if (last.count > 1)
    AppendBase64Bytes(last.values, static_cast<size_t>(last.count - 1), out);
  return true;
}
