#pragma once
// The output file the AVI and MP4 writers write through: an abstract file so tests can
// stand in a disk that fills up, and a plain stdio file for the real thing.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

// An output file. One file at a time; Open refuses while one is open.
class VFileSystem {
 public:
  virtual ~VFileSystem() = default;
  // True when a file is now open. `mode` is a stdio mode: "wb" to write only, "w+b" to
  // read back what was written as well. Either way the file is created new.
  virtual bool Open(const std::filesystem::path& path, const char* mode) = 0;
  // At the current position, which it advances. Number of bytes actually written:
  // short on a full disk.
  virtual int64_t Write(const void* data, int64_t count) = 0;
  // Closes the file if one is open. False when buffered data could not be flushed to
  // the disk or the close itself failed: the file on disk is then incomplete.
  virtual bool Close() = 0;
  // Moves the current position to `offset` bytes from the start; false on an error.
  virtual bool Seek(int64_t offset) = 0;
  virtual bool IsOpen() const = 0;
  // At the current position, which it advances, in a file opened "w+b": the bytes read,
  // 0 at the end, -1 on an error.
  virtual int64_t Read(void* data, int64_t count) = 0;
  // The system's reason for the last failed call, when it gave one.
  virtual std::string FailureText() const { return std::string(); }
  // The last Open failed because something already stood at the path (another writer
  // may have created it since the name was found free).
  virtual bool NameTaken() const { return false; }
  // Hands what the stream still buffers to the system. False when that failed (a full
  // disk): a seek or a close after it would fail for the same reason.
  virtual bool Flush() { return true; }
};

// A plain file on a stdio stream. Open creates the file new: it fails when anything
// exists at the path, so the writers only ever write files they created themselves.
class CFSNormal : public VFileSystem {
 public:
  // With `syncOnClose` the data is forced to the disk before Close reports
  // success, so a file that is renamed into place afterwards is complete even after a
  // power cut or a pulled drive.
  explicit CFSNormal(bool syncOnClose = true);
  ~CFSNormal() override;
  CFSNormal(const CFSNormal&) = delete;
  CFSNormal& operator=(const CFSNormal&) = delete;

  bool Open(const std::filesystem::path& path, const char* mode) override;
  int64_t Write(const void* data, int64_t count) override;
  bool Close() override;
  bool Seek(int64_t offset) override;
  bool IsOpen() const override { return fp != nullptr; }
  int64_t Read(void* data, int64_t count) override;
  std::string FailureText() const override { return m_failureText; }
  bool NameTaken() const override { return m_nameTaken; }
  bool Flush() override;

 private:
  static constexpr size_t kBufferBytes = 1 << 20;  // fewer system calls for small chunks
  // A file that is to be synced starts on its way to the disk every so many bytes.
  static constexpr int64_t kWriteBehindBytes = int64_t{16} << 20;

  FILE* fp = nullptr;
  char* m_buffer = nullptr;  // stdio buffer of the open stream, freed after fclose
  bool m_syncOnClose;
  int64_t m_unsentBytes = 0;  // written since the file last started on its way
  std::string m_failureText;  // of the last failed call
  bool m_nameTaken = false;   // of the last Open
};
