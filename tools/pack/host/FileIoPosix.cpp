// File helpers of the builder on POSIX hosts: descriptors, stat and
// rename(2), which replaces the output in one step.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/FileIo.h"
#include "host/PackError.h"
#include "host/Posix.h"
#include "host/SignalCleanup.h"

namespace dariza::pack {

std::string Errno() { return std::strerror(errno); }

std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

PathState ExaminePath(const std::string& path) {
  PathState s;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    s.exists = errno != ENOENT;
    s.error = Errno();
    return s;
  }
  s.exists = true;
  s.regular = S_ISREG(st.st_mode);
  s.size = int64_t(st.st_size);
  if (!s.regular) s.kind = FileKind(st.st_mode);
  return s;
}

InputFile::InputFile(const std::string& path) : path_(path), handle_(-1) {
  RequireRegularFile(path);
  // O_NONBLOCK: should the path have turned into a FIFO since, the open
  // still returns at once and the check below refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw PackError("cannot open " + path + ": " + Errno());
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw PackError(NotRegularMessage(path, FileKind(st.st_mode)));
  }
  handle_ = fd;
}

InputFile::~InputFile() {
  if (handle_ >= 0) close(int(handle_));
}

int64_t InputFile::Size() const {
  struct stat st {};
  if (fstat(int(handle_), &st) != 0) throw PackError("cannot read " + path_ + ": " + Errno());
  return int64_t(st.st_size);
}

size_t InputFile::Read(uint8_t* data, size_t size) {
  for (;;) {
    ssize_t n = read(int(handle_), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot read " + path_ + ": " + Errno());
    return size_t(n);
  }
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

bool IsPathSeparator(char c) { return c == '/'; }
bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string SelfPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

void CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (lstat(output.c_str(), &out) != 0) {
    if (errno == ENOENT) return;
    throw PackError("cannot examine output " + output + ": " + Errno());
  }
  // Through a link, the file it leads to is compared with the inputs.
  struct stat target = out;
  const bool link = S_ISLNK(out.st_mode);
  const bool reached = !link || stat(output.c_str(), &target) == 0;
  if (reached) {
    for (const std::string& in : inputs) {
      struct stat st {};
      if (in.empty() || stat(in.c_str(), &st) != 0) continue;
      if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) throw PackError(SameFileMessage(output, in));
    }
  }
  if (link) throw PackError(OutputIsLinkMessage(output));
  if (!S_ISREG(out.st_mode)) throw PackError(OutputNotRegularMessage(output, FileKind(out.st_mode)));
}

void CheckOutputFolder(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw PackError("cannot examine output folder " + dir + ": " + Errno());
  }
  if (!S_ISDIR(st.st_mode)) throw PackError(OutputFolderMessage(dir, FileKind(st.st_mode)));
}

AtomicOutput::AtomicOutput(const std::string& path) : path_(path), handle_(-1) {
  CheckOutputPath(path, {});
  std::string dir = DirName(path);
  temp_ = JoinPath(dir, "." + BaseName(path) + ".XXXXXX");
  std::vector<char> name(temp_.begin(), temp_.end());
  name.push_back(0);
  int fd;
  {
    SignalBlock block;
    fd = mkstemp(name.data());
    if (fd < 0) throw PackError("cannot create a file in " + dir + ": " + Errno());
    temp_ = name.data();
    try {
      slot_ = RemoveOnSignal(AT_FDCWD, temp_);
    } catch (...) {
      close(fd);
      unlink(temp_.c_str());
      throw;
    }
  }
  handle_ = fd;
  // mkstemp makes the file private; a finished installer gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

AtomicOutput::~AtomicOutput() {
  if (handle_ >= 0) close(int(handle_));
  if (!temp_.empty()) unlink(temp_.c_str());
  ForgetOnSignal(slot_);
}

void AtomicOutput::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(int(handle_), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot write " + temp_ + ": " + Errno());
    p += n;
    size -= size_t(n);
    written_ += n;
  }
}

void AtomicOutput::Overwrite(int64_t offset, const std::vector<uint8_t>& v) {
  if (offset < 0 || offset + int64_t(v.size()) > written_)
    throw PackError("cannot write " + temp_ + ": an overwrite past what was written");
  const uint8_t* p = v.data();
  size_t size = v.size();
  while (size > 0) {
    // pwrite leaves the file offset, and so the next Write, where it is.
    ssize_t n = pwrite(int(handle_), p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot write " + temp_ + ": " + Errno());
    p += n;
    size -= size_t(n);
    offset += n;
  }
}

void AtomicOutput::Commit() {
  const int fd = int(handle_);
  handle_ = -1;
  if (fsync(fd) != 0 || close(fd) != 0) throw PackError("cannot write " + temp_ + ": " + Errno());
  // Whatever appeared at the path while the output was made is not replaced.
  CheckOutputPath(path_, {});
  if (rename(temp_.c_str(), path_.c_str()) != 0) throw PackError("cannot create " + path_ + ": " + Errno());
  temp_.clear();
  ForgetOnSignal(slot_);
  slot_ = -1;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/dariza-pack.XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back(0);
  SignalBlock block;
  if (!mkdtemp(name.data())) throw PackError("cannot create a temporary folder: " + Errno());
  path_ = name.data();
  try {
    slot_ = RemoveOnSignal(AT_FDCWD, path_, true);
  } catch (...) {
    rmdir(path_.c_str());
    throw;
  }
}

TempDir::~TempDir() {
  // Flat folder: only files that this program put there.
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      unlink((path_ + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(path_.c_str());
  ForgetOnSignal(slot_);
}

}  // namespace dariza::pack
