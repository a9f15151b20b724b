/*
 * Masks control bytes one for one, so the length of the text never changes.
 */
#include "common/printable.h"

std::string& MaskControls(std::string& text) {
  for (char& c : text)
    if (IsControlByte(static_cast<unsigned char>(c))) c = '?';
  return text;
}

std::string Printable(std::string_view text) {
  std::string copy(text);
  return MaskControls(copy);
}
