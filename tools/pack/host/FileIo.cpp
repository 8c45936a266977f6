// File helpers of the builder.
#include "host/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/PackError.h"
#include "host/SignalCleanup.h"

namespace dariza::pack {

namespace {

std::string Errno() { return std::strerror(errno); }

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

std::string FileKind(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

void RequireRegularFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw PackError("cannot open " + path + ": " + Errno());
  if (!S_ISREG(st.st_mode)) throw PackError(path + " is " + FileKind(st.st_mode) + ", not a regular file");
}

int OpenRegularFile(const std::string& path) {
  RequireRegularFile(path);
  // O_NONBLOCK: should the path have turned into a FIFO since, the open
  // still returns at once and the check below refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw PackError("cannot open " + path + ": " + Errno());
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw PackError(path + " is " + FileKind(st.st_mode) + ", not a regular file");
  }
  return fd;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  Fd fd(OpenRegularFile(path));
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) throw PackError("cannot read " + path + ": " + Errno());
  if (st.st_size > INT32_MAX) throw PackError(path + ": larger than 2 GiB");
  std::vector<uint8_t> data(size_t(st.st_size));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot read " + path + ": " + Errno());
    if (n == 0) throw PackError(path + ": the file shrank while it was read");
    got += size_t(n);
  }
  return data;
}

std::string ReadFileText(const std::string& path) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

int64_t RegularFileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& dir, const std::string& rel) {
  if (rel.empty() || rel[0] == '/' || dir.empty()) return rel;
  if (dir.back() == '/') return dir + rel;
  return dir + "/" + rel;
}

std::string SelfDirectory() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return DirName(buf);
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
      if (st.st_dev == target.st_dev && st.st_ino == target.st_ino)
        throw PackError("output " + output + " is the same file as the input " + in + "; nothing was written");
    }
  }
  if (link)
    throw PackError("output " + output +
                    " is a symbolic link; it is left as it is (name the file itself, or a path that does not exist)");
  if (!S_ISREG(out.st_mode))
    throw PackError("output " + output + " is " + FileKind(out.st_mode) + ", not a regular file; it is left as it is");
}

void CheckOutputFolder(const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw PackError("cannot examine output folder " + dir + ": " + Errno());
  }
  if (!S_ISDIR(st.st_mode))
    throw PackError("output folder " + dir + " is " + FileKind(st.st_mode) + ", not a folder; it is left as it is");
}

AtomicOutput::AtomicOutput(const std::string& path) : path_(path) {
  CheckOutputPath(path, {});
  std::string dir = DirName(path);
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  temp_ = JoinPath(dir, "." + base + ".XXXXXX");
  std::vector<char> name(temp_.begin(), temp_.end());
  name.push_back(0);
  {
    SignalBlock block;
    fd_ = mkstemp(name.data());
    if (fd_ < 0) throw PackError("cannot create a file in " + dir + ": " + Errno());
    temp_ = name.data();
    try {
      slot_ = RemoveOnSignal(AT_FDCWD, temp_);
    } catch (...) {
      close(fd_);
      unlink(temp_.c_str());
      throw;
    }
  }
  // mkstemp makes the file private; a finished installer gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
  ForgetOnSignal(slot_);
}

void AtomicOutput::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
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
    ssize_t n = pwrite(fd_, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot write " + temp_ + ": " + Errno());
    p += n;
    size -= size_t(n);
    offset += n;
  }
}

void AtomicOutput::Commit() {
  if (fsync(fd_) != 0 || close(fd_) != 0) {
    fd_ = -1;
    throw PackError("cannot write " + temp_ + ": " + Errno());
  }
  fd_ = -1;
  // Whatever appeared at the path while the output was made is not replaced.
  CheckOutputPath(path_, {});
  if (rename(temp_.c_str(), path_.c_str()) != 0) throw PackError("cannot create " + path_ + ": " + Errno());
  temp_.clear();
  ForgetOnSignal(slot_);
  slot_ = -1;
}

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  AtomicOutput out(path);
  out.Write(bytes);
  out.Commit();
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
