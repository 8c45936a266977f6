// The extraction folder on POSIX hosts: openat and O_NOFOLLOW from folder to
// folder, fstatat to look, renameat to put a finished file in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/FileIo.h"
#include "host/OutputTree.h"
#include "host/PackError.h"
#include "host/Posix.h"
#include "host/SignalCleanup.h"

namespace dariza::pack {

namespace {

// Owns one file descriptor (-1: none).
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) close(fd_);
      fd_ = o.release();
    }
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

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false;
};

}  // namespace

struct OutputTree::Impl {
  std::string dir;
  FileId package;
  Fd root;

  // What is at `name` in the folder `at`, as a refusal: "" when it is absent,
  // or a regular file that is not the package.
  std::string TargetFault(int at, const std::string& name) const {
    struct stat st {};
    if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? "" : "cannot examine it: " + Errno();
    if (!S_ISREG(st.st_mode)) return "exists as " + FileKind(st.st_mode) + ", not a regular file";
    if (package.known && st.st_dev == package.dev && st.st_ino == package.ino) return "is the package file itself";
    return "";
  }
};

OutputTree::OutputTree(const std::string& dir, const std::string& packagePath) : impl_(new Impl) {
  impl_->dir = dir;
  struct stat ps {};
  if (stat(packagePath.c_str(), &ps) == 0) impl_->package = {ps.st_dev, ps.st_ino, true};
  impl_->root = Fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OutputTree::~OutputTree() = default;

std::string OutputTree::Fault(const std::vector<std::string>& parts) const {
  if (impl_->root.get() < 0) return "";  // a folder still to be made has nothing in it
  Fd cur;
  int at = impl_->root.get();
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    struct stat st {};
    if (fstatat(at, parts[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return "";  // made fresh, with nothing below it yet
      return "cannot examine " + parts[k] + ": " + Errno();
    }
    if (!S_ISDIR(st.st_mode)) return parts[k] + " exists as " + FileKind(st.st_mode) + ", not a folder";
    Fd next(openat(at, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return "cannot enter " + parts[k] + ": " + Errno();
    cur = std::move(next);
    at = cur.get();
  }
  return impl_->TargetFault(at, parts.back());
}

void OutputTree::Create() {
  const std::string& dir = impl_->dir;
  std::string cur;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
        throw PackError("cannot create " + cur + ": " + Errno());
    }
    if (i < dir.size()) cur += dir[i];
  }
  impl_->root = Fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (impl_->root.get() < 0) throw PackError("cannot open " + dir + ": " + Errno());
}

void OutputTree::Write(const std::vector<std::string>& parts, const uint8_t* data, size_t size,
                       const std::string& rel) {
  Fd cur;
  int at = impl_->root.get();
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    if (mkdirat(at, parts[k].c_str(), 0755) != 0 && errno != EEXIST)
      throw PackError("cannot create folder for " + rel + ": " + Errno());
    Fd next(openat(at, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) throw PackError("cannot enter folder for " + rel + ": " + Errno());
    cur = std::move(next);
    at = cur.get();
  }
  const std::string& name = parts.back();
  std::string temp;
  Fd out;
  int slot = -1;
  for (unsigned n = 0; out.get() < 0; ++n) {
    if (n == 1000) throw PackError("cannot create a temporary file beside " + rel);
    temp = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(n);
    SignalBlock block;
    Fd fd(openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      throw PackError("cannot create a file beside " + rel + ": " + Errno());
    }
    slot = RemoveOnSignal(at, temp);
    out = std::move(fd);
  }
  struct Cleanup {
    int at;
    const std::string& temp;
    int slot;
    bool done = false;
    ~Cleanup() {
      if (!done) unlinkat(at, temp.c_str(), 0);
      ForgetOnSignal(slot);
    }
  } cleanup{at, temp, slot};
  while (size > 0) {
    ssize_t n = write(out.get(), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot write " + rel + ": " + Errno());
    data += n;
    size -= size_t(n);
  }
  if (close(out.release()) != 0) throw PackError("cannot write " + rel + ": " + Errno());
  const std::string why = impl_->TargetFault(at, name);
  if (!why.empty()) throw PackError(rel + " " + why + "; it is left as it is");
  if (renameat(at, temp.c_str(), at, name.c_str()) != 0) throw PackError("cannot create " + rel + ": " + Errno());
  cleanup.done = true;
}

}  // namespace dariza::pack
