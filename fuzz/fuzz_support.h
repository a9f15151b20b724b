// What the fuzz targets share: whole files written and read back, and the
// judge of text that must hold no control byte.
#ifndef MORVANE_FUZZ_FUZZ_SUPPORT_H_
#define MORVANE_FUZZ_FUZZ_SUPPORT_H_

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/printable.h"

// Writes the bytes as the whole file; aborts when it cannot.
inline void WriteBytes(const std::string& path, const uint8_t* data,
                       size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) abort();
  std::fclose(file);
}

// The bytes of the file; empty when there is none.
inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// Aborts, naming the byte, when the text holds a control byte (one that
// MaskControls replaces) other than those of line_end, which ends its lines.
inline void JudgeLines(std::string_view bytes, std::string_view line_end) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes.compare(at, line_end.size(), line_end) == 0) {
      at += line_end.size() - 1;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    if (IsControlByte(c)) {
      std::fprintf(stderr, "control byte 0x%02X at %zu\n", c, at);
      abort();
    }
  }
}

#endif  // MORVANE_FUZZ_FUZZ_SUPPORT_H_
