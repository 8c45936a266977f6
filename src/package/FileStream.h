// A file opened for one operation, with the error behaviour the installer's
// callers rely on: failures to open, read or write raise InstallError with
// "Cannot open file %s", "Cannot create file %s", "Stream read error" or
// "Stream write error". The handle is closed when the object goes away.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/GrantRules.h"
#include "win/Handles.h"

namespace dariza {

class FileStream {
 public:
  // Opens an existing file for reading; other processes may read, not write.
  static FileStream OpenRead(const std::string& path);
  // As OpenRead, but a failure gives an invalid stream instead of an error.
  static FileStream TryOpenRead(const std::string& path);
  // Creates a new file for writing, truncating an existing one in place
  // (target files of the payload, the result file, the restart marker).
  static FileStream CreateTruncate(const std::string& path);
  // A working file: clears read-only, deletes what is there (a failure is
  // ignored) and creates a new file, so a file planted under that name is
  // never reused with its own access list.
  static FileStream CreateFresh(const std::string& path);
  // As the two above, but a failure to create gives an invalid stream
  // instead of an error.
  static FileStream TryCreateTruncate(const std::string& path);
  static FileStream TryCreateFresh(const std::string& path);
  // Opens a file for writing as it is, creating it when missing (`existed`
  // tells which); others may read it meanwhile, not write it. A failure
  // gives an invalid stream.
  static FileStream TryOpenOrCreate(const std::string& path, bool& existed);

  FileStream() = default;

  bool IsOpen() const { return static_cast<bool>(h_); }
  // The Windows error of a Try... that did not open the file; 0 otherwise.
  unsigned long OpenError() const { return openError_; }
  HANDLE Handle() const { return h_.get(); }
  const std::string& Path() const { return path_; }
  void Close() { h_.reset(); }

  int64_t Size() const;
  void Seek(int64_t position);
  // Reads exactly `n` bytes or raises "Stream read error".
  void ReadExact(void* buf, size_t n);
  // Writes all `n` bytes or raises "Stream write error".
  void WriteAll(const void* buf, size_t n);
  // Ends the file at the current position, or raises "Stream write error".
  void Truncate();
  // Copies exactly `n` bytes from `src`'s current position through a bounded
  // buffer (1 MiB), so a large file never sits in memory whole. `probe`,
  // when given, is fed every piece once it is written.
  void CopyFrom(FileStream& src, int64_t n, ImageProbe* probe = nullptr);

 private:
  FileStream(KernelHandle h, std::string path, unsigned long openError = 0)
      : h_(std::move(h)), path_(std::move(path)), openError_(openError) {}
  KernelHandle h_;
  std::string path_;
  unsigned long openError_ = 0;
};

}  // namespace dariza
