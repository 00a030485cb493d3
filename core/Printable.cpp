/*
 * Walks the name byte by byte and copies what needs no escape unchanged.
 */
#include "core/Printable.h"

#include "common/Format.h"

std::string Printable(const std::string& utf8Name) {
  std::string text;
  for (size_t i = 0; i < utf8Name.size(); ++i) {
    const auto u = static_cast<unsigned char>(utf8Name[i]);
    const auto next = i + 1 < utf8Name.size() ? static_cast<unsigned char>(utf8Name[i + 1]) : 0;
    if (u < 0x20 || u == 0x7F) {
      text += Format("\\x%02X", u);
    } else if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // The UTF-8 bytes C2 85 encode U+0085, so the second byte is itself the code point.
      text += Format("\\u%04X", next);
      ++i;
    } else if (u == '\\') {
      text += "\\\\";
    } else {
      text += utf8Name[i];
    }
  }
  return text;
}
