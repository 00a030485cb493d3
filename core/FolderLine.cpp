#include "core/FolderLine.h"

#include <vector>

namespace {

// The code point of the UTF-8 sequence at `text[i]`, advancing `i` past it. A byte that
// begins no sequence counts as one narrow character.
char32_t NextCodePoint(const std::string& text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 1;
  if (length == 1 || i + length > text.size()) {
    ++i;
    return lead;
  }
  char32_t code = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) code = (code << 6) | (text[i + k] & 0x3F);
  i += length;
  return code;
}

// East Asian wide and full-width characters: Hangul Jamo, CJK punctuation, kana and
// ideographs, Hangul syllables, compatibility forms and the full-width forms.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The folder's names, each with the separator that ends it.
std::vector<std::string> PiecesOf(const std::string& folder) {
  std::vector<std::string> pieces(1);
  for (char c : folder) {
    pieces.back() += c;
    if (c == '/' || c == '\\') pieces.emplace_back();
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

}  // namespace

int TextColumns(const std::string& text) {
  int columns = 0;
  for (size_t i = 0; i < text.size();) columns += IsWide(NextCodePoint(text, i)) ? 2 : 1;
  return columns;
}

std::string FolderLine(const std::string& before, const std::string& folder,
                       const std::string& after, int columns) {
  std::vector<std::string> pieces = PiecesOf(folder);
  if (pieces.empty()) return before + after;
  pieces.back() += after;
  std::string line = before;
  int used = TextColumns(before);
  for (size_t k = 0; k < pieces.size(); ++k) {
    const std::string& piece = pieces[k];
    const int width = TextColumns(piece);
    if (k > 0 && used + width > columns) {
      line += '\n';
      used = 0;
    }
    line += piece;
    used += width;
  }
  return line;
}
