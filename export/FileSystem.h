#pragma once
// The output file an AVI writer writes through: an abstract file so tests can stand
// in a disk that fills up, and a plain stdio file for the real thing.

#include <cstdint>
#include <cstdio>
#include <string>

// An output file. One file at a time; Open refuses while one is open.
class VFileSystem {
 public:
  virtual ~VFileSystem() = default;
  // True when a file is now open. `path` is UTF-8; `mode` is a stdio mode ("wb").
  virtual bool Open(const char* path, const char* mode) = 0;
  // Number of bytes actually written.
  virtual int32_t Write(const void* data, int32_t count) = 0;
  // Closes the file if one is open. False when buffered data could not be flushed to
  // the disk or the close itself failed: the file on disk is then incomplete.
  virtual bool Close() = 0;
  // `origin` 0 from the start, 2 from the end; 0 on success.
  virtual int32_t Seek(int32_t offset, int origin) = 0;
  virtual bool IsOpen() const = 0;
  // The system's reason for the last failed call, when it gave one.
  virtual std::string FailureText() const { return std::string(); }
};

// A plain file on a stdio stream. Open creates the file new: it fails when anything
// exists at the path, so the writer only ever writes files it created itself.
class CFSNormal : public VFileSystem {
 public:
  // With `syncOnClose` the data is forced to the disk before Close reports
  // success, so a file that is renamed into place afterwards is complete even after a
  // power cut or a pulled drive.
  explicit CFSNormal(bool syncOnClose = true);
  ~CFSNormal() override;
  CFSNormal(const CFSNormal&) = delete;
  CFSNormal& operator=(const CFSNormal&) = delete;

  bool Open(const char* path, const char* mode) override;
  int32_t Write(const void* data, int32_t count) override;
  bool Close() override;
  int32_t Seek(int32_t offset, int origin) override;
  bool IsOpen() const override { return fp != nullptr; }
  std::string FailureText() const override { return m_failureText; }

 private:
  static constexpr size_t kBufferBytes = 1 << 20;  // fewer system calls for small chunks

  FILE* fp = nullptr;
  char* m_buffer = nullptr;  // stdio buffer of the open stream, freed after fclose
  bool m_syncOnClose;
  std::string m_failureText;  // of the last failed call
};
