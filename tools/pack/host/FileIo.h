// File helpers of the builder: whole-file reads, sizes, paths, and an output
// file that appears at its path only when it is complete.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dariza::pack {

// Owns one file descriptor (-1: none).
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Inputs are regular files (links followed). A folder, FIFO, device or
// socket is refused by its name before it is opened, so nothing blocks and
// no device is touched. Throws PackError naming the file.
void RequireRegularFile(const std::string& path);
// An open descriptor of a regular input file (RequireRegularFile first).
int OpenRegularFile(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
// -1 when the path does not name a readable regular file.
int64_t RegularFileSize(const std::string& path);
bool IsDirectory(const std::string& path);
// "a folder", "a FIFO (named pipe)", ... for a file that is not regular.
std::string FileKind(unsigned mode);

// Refuses an output that is the same file as one of `inputs` (device and
// inode compared, so links and other spellings count), and an output that
// exists and is not a regular file (folder, device, FIFO, socket, symbolic
// link), before anything is written. Throws PackError.
void CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs);
// The same for a folder that extraction writes into: it may exist only as a
// folder. Throws PackError.
void CheckOutputFolder(const std::string& dir);

std::string DirName(const std::string& path);                          // "." for a bare name
std::string JoinPath(const std::string& dir, const std::string& rel);  // rel kept when absolute
std::string SelfDirectory();                                           // the folder of this executable

// Writes to a temporary file beside `path` and renames it over `path` on
// Commit; a destroyed, uncommitted output leaves nothing behind, and neither
// does an interruption (SignalCleanup.h). A `path` that exists and is not a
// regular file is refused, never replaced.
class AtomicOutput {
 public:
  explicit AtomicOutput(const std::string& path);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  void Write(const void* data, size_t size);
  void Write(const std::vector<uint8_t>& v) { Write(v.data(), v.size()); }
  // Writes over bytes already written, at `offset` (the end stays where it is).
  void Overwrite(int64_t offset, const std::vector<uint8_t>& v);
  int64_t Position() const { return written_; }
  void Commit();

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;
  int64_t written_ = 0;
};

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

// A private temporary folder (mode 0700), removed with its files on
// destruction or on an interruption; File() names a file in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  int slot_ = -1;
};

}  // namespace dariza::pack
