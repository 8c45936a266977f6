// File helpers of the builder: whole-file reads, sizes, paths, and an output
// file that appears at its path only when it is complete. The interface is
// the same on every host; FileIoPosix.cpp and FileIoWin.cpp implement it
// with each system's own means, and FileIo.cpp holds what they share.
// Paths are UTF-8 on every host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

// A regular input file, open for reading from its start. A folder, device,
// named pipe or socket is refused by its name before it is opened, so
// nothing blocks and no device is touched. Throws PackError naming the file.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int64_t Size() const;
  // Up to `size` bytes; 0 at the end.
  size_t Read(uint8_t* data, size_t size);
  // Exactly `size` bytes; false when the file ends first.
  bool ReadFull(uint8_t* data, size_t size);

 private:
  std::string path_;
  intptr_t handle_;  // a descriptor or a HANDLE, by host
};

// What a path leads to, links followed.
struct PathState {
  bool exists = false;
  bool regular = false;
  int64_t size = 0;   // of a regular file
  std::string kind;   // what it is when not regular: "a folder", "a FIFO (named pipe)", ...
  std::string error;  // why it could not be examined, when it exists or may exist
};
PathState ExaminePath(const std::string& path);

// Refuses what is not a regular file (links followed). Throws PackError.
void RequireRegularFile(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
// -1 when the path does not name a readable regular file.
int64_t RegularFileSize(const std::string& path);
bool IsDirectory(const std::string& path);
// Removes a file of this run's own making; a missing file is no error.
void RemoveFile(const std::string& path);

// Refuses an output that is the same file as one of `inputs` (compared by
// the file system's identity of the file, so links and other spellings
// count), and an output that exists and is not a regular file (folder,
// device, named pipe, socket, symbolic link), before anything is written.
// Throws PackError.
void CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs);
// The same for a folder that extraction writes into: it may exist only as a
// folder. Throws PackError.
void CheckOutputFolder(const std::string& dir);

// Path spelling of this host: '/' on POSIX; '\' (and '/' when reading) on
// Windows, where "C:\", "C:" and "\\server\share\" start absolute paths.
bool IsPathSeparator(char c);
bool IsAbsolutePath(const std::string& path);
std::string DirName(const std::string& path);                          // "." for a bare name
std::string BaseName(const std::string& path);
// `rel` below `dir` (rel kept when absolute), in NormalPath's form.
std::string JoinPath(const std::string& dir, const std::string& rel);
// A path in this host's own spelling, as the builder passes and prints it.
// Windows: '/' made '\', "." and empty components dropped and "x\.."
// taken out, as the system itself resolves a path (lexically); the root
// ("C:\", "C:", "\\server\share", "\") and the leading ".." of a relative
// path kept, "\\?\" and "\\.\" paths left as they are. POSIX: repeated
// '/' and "." components dropped; ".." kept, since the system resolves it
// through symbolic links. A trailing separator (a folder) stays.
std::string NormalPath(const std::string& path);
std::string SelfPath();       // this executable, "" when unknown
std::string SelfDirectory();  // the folder of this executable

// Writes to a temporary file beside `path` and puts it in place of `path`
// on Commit (one atomic replacement); a destroyed, uncommitted output
// leaves nothing behind, and neither does an interruption
// (SignalCleanup.h). A `path` that exists and is not a regular file is
// refused, never replaced.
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
  intptr_t handle_;
  int slot_ = -1;
  int64_t written_ = 0;
};

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes);

// A private temporary folder (only its owner may enter it), removed with
// its files on destruction or on an interruption; File() names a file in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return JoinPath(path_, name); }

 private:
  std::string path_;
  int slot_ = -1;
};

// Messages both hosts give for the same situations.
std::string NotRegularMessage(const std::string& path, const std::string& kind);
std::string SameFileMessage(const std::string& output, const std::string& input);
std::string OutputNotRegularMessage(const std::string& output, const std::string& kind);
std::string OutputIsLinkMessage(const std::string& output);
std::string OutputFolderMessage(const std::string& dir, const std::string& kind);

}  // namespace dariza::pack
