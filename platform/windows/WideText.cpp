/*
 * Converts text between UTF-8 and UTF-16 and builds readable system error messages.
 * SystemErrorText fetches the raw wide message, has FillMessageInserts resolve its % sequences,
 * converts the result to UTF-8 and appends the code.
 */
#include "platform/windows/WideText.h"

#include <windows.h>

std::wstring Utf8ToWide(std::string_view utf8) {
  // The conversion call rejects a zero length, so empty text returns early.
  if (utf8.empty()) return {};
  // The first call only measures, the second fills; with an explicit length no terminating null is
  // counted.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                      nullptr, nullptr);
  return utf8;
}

std::wstring FillMessageInserts(std::wstring_view text, std::wstring_view insert) {
  std::wstring filled;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%' || i + 1 == text.size()) {
      filled += text[i];
      continue;
    }
    const wchar_t next = text[i + 1];
    if (next >= L'1' && next <= L'9') {
      // %n, %nn and an optional printf part %n!fmt!: all stand for the one insert.
      i += 1;
      while (i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9') ++i;
      // In "%1!s! is", i moves from the digit to the closing '!', and copying resumes at the
      // space. Without a closing '!', the opening one is kept as text.
      if (i + 1 < text.size() && text[i + 1] == L'!') {
        const size_t close = text.find(L'!', i + 2);
        if (close != std::wstring_view::npos) i = close;
      }
      filled += insert;
    } else if (next == L'0') {
      break;  // %0 ends the message
    } else if (next == L'n') {
      filled += L' ';
      ++i;
    } else {
      filled += next;  // %%, %., %!, %space: the character itself
      ++i;
    }
  }
  return filled;
}

std::string SystemErrorText(unsigned long code, std::wstring_view insert) {
  wchar_t* text = nullptr;
  // The inserts are filled here, not by FormatMessageW, which would read them from
  // argument lists this call does not have.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message =
      length > 0 ? WideToUtf8(FillMessageInserts(std::wstring_view(text, length), insert))
                 : std::string();
  // The system allocated this buffer, so it is released only after the message has been copied
  // out.
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a line break, which would separate the text from the code. A
  // code without a message, say 99999, gives "error (99999)".
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return (message.empty() ? "error" : message) + " (" + std::to_string(code) + ")";
}
