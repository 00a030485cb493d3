/*
 * Keeps a scratch file that exists only while its handle is open. Create picks a random name and
 * stores handle and path together, WriteAt and ReadAt work at explicit offsets through that
 * handle, and Close drops both. Reads and writes fail until Create has succeeded.
 */
#include "platform/TemporaryFile.h"

#include <windows.h>

#include <random>

#include "platform/windows/WideText.h"

std::filesystem::path SystemTemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  // A result above MAX_PATH is the size the call wanted, not a length written, so the buffer holds
  // no path then; the current folder stands in.
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L".");
  return std::filesystem::path(std::wstring(buffer, length));
}

namespace {

constexpr int kNameAttempts = 100;

std::wstring RandomSuffix(std::mt19937& random) {
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % 36];
  return suffix;
}

}  // namespace

bool TemporaryFile::Create(const std::filesystem::path& folder, const std::string& prefix,
                           std::string& error) {
  // An object already in use loses its earlier file here, even if creating the new one then fails.
  Close();
  const std::filesystem::path in = folder.empty() ? SystemTemporaryFolder() : folder;
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::filesystem::path path =
        in / (std::filesystem::u8path(prefix).wstring() + RandomSuffix(random));
    // CREATE_NEW: never an existing file or link. The system removes the file when its
    // last handle closes, also when the program dies.
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      m_handle = reinterpret_cast<intptr_t>(handle);
      m_path = path;
      return true;
    }
    const DWORD code = GetLastError();
    // Only a taken name is worth another suffix; a missing folder or denied access would fail all
    // 100 times, so it is reported at once.
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      error = SystemErrorText(code);
      return false;
    }
  }
  error = SystemErrorText(ERROR_FILE_EXISTS);
  return false;
}

void TemporaryFile::Close() {
  if (m_handle == kNone) return;
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));  // deletes it
  m_handle = kNone;
  m_path.clear();
}

bool TemporaryFile::WriteAt(uint64_t offset, const void* data, size_t length) {
  if (m_handle == kNone) return false;
  const auto* in = static_cast<const uint8_t*>(data);
  while (length > 0) {
    OVERLAPPED at{};
    // The 64-bit offset is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // The byte count is a DWORD, so large blocks go in 1 GiB steps: 2.5 GiB takes 1, 1 and 0.5.
    const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD n = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(m_handle), in, chunk, &n, &at) || n == 0) return false;
    in += n;
    length -= n;
    offset += n;
  }
  return true;
}

bool TemporaryFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  if (m_handle == kNone) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD n = 0;
    // Reaching the end of the file before `length` bytes also counts as failure; the buffer may
    // then be partly filled.
    if (!ReadFile(reinterpret_cast<HANDLE>(m_handle), out, chunk, &n, &at) || n == 0) return false;
    out += n;
    length -= n;
    offset += n;
  }
  return true;
}
