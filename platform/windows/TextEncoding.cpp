#include "platform/TextEncoding.h"

#include <windows.h>

#include "platform/windows/WideText.h"

namespace {

constexpr UINT kShiftJis = 932;

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Single bytes that Windows' code page 932 maps to control or private-use characters
// although CP932 defines no character for them: unreadable, as on every other system.
bool IsUndefinedSingleByte(unsigned char c) { return c == 0x80 || c == 0xA0 || c >= 0xFD; }

// One character's bytes at the front of `in`: two for a lead byte with a byte after it.
size_t CharacterLength(std::string_view in) {
  return IsLeadByte(static_cast<unsigned char>(in[0])) && in.size() > 1 ? 2 : 1;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  // Converted one character at a time with MB_ERR_INVALID_CHARS, so that a byte the
  // code page cannot read becomes U+FFFD on its own and never swallows its neighbour.
  std::wstring wide;
  wide.reserve(cp932.size());
  while (!cp932.empty()) {
    size_t length = CharacterLength(cp932);
    if (length == 1 && IsUndefinedSingleByte(static_cast<unsigned char>(cp932[0]))) {
      wide += L'\xFFFD';
      cp932.remove_prefix(1);
      continue;
    }
    wchar_t out[2];
    int n = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, cp932.data(),
                                static_cast<int>(length), out, 2);
    if (n <= 0 && length == 2) {
      length = 1;  // a lead byte without a valid trail byte stands alone
      n = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, cp932.data(), 1, out, 2);
    }
    if (n > 0) {
      wide.append(out, static_cast<size_t>(n));
    } else {
      wide += L'\xFFFD';
    }
    cp932.remove_prefix(length);
  }
  return WideToUtf8(wide);
}

std::filesystem::path PathFromFileText(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    text.remove_prefix(kByteOrderMark.size());
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // Strict UTF-8 first: a CP932 path is almost never valid UTF-8 by chance.
  UINT codePage = CP_UTF8;
  int wideLength =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wideLength <= 0) {
    codePage = CP_ACP;
    wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (wideLength <= 0) return {};
  }
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), wideLength);
  return std::filesystem::path(wide);
}
