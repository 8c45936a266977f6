// New folders and files on POSIX hosts: mkdir for each missing folder, and
// files opened with O_CREAT | O_EXCL | O_NOFOLLOW below the folder's own
// descriptor, so neither a file nor a link that appears at a name is ever
// written through.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/FileIo.h"
#include "host/NewFiles.h"
#include "host/PackError.h"
#include "host/SignalCleanup.h"

namespace dariza::pack {

namespace {

std::string Errno() { return std::strerror(errno); }

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Makes `dir` and the folders above it that are missing; returns those it
// made, from the top.
std::vector<std::string> MakeFolders(const std::string& dir) {
  std::vector<std::string> missing;
  std::string d = WithoutTrailingSlashes(dir);
  struct stat st {};
  while (stat(d.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) throw PackError("cannot examine " + d + ": " + Errno());
    missing.push_back(d);
    const std::string up = DirName(d);
    if (up == d) break;
    d = up;
  }
  if (missing.empty() || missing.back() != d) {
    if (!S_ISDIR(st.st_mode))
      throw PackError(d + " is " + (S_ISREG(st.st_mode) ? std::string("a file") : FileKind(st.st_mode)) +
                      ", not a folder");
  }
  std::vector<std::string> made;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0777) == 0) {
      made.push_back(*it);
      continue;
    }
    const int err = errno;
    if (err == EEXIST && stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;  // made meanwhile, or "a/.."
    for (auto m = made.rbegin(); m != made.rend(); ++m) rmdir(m->c_str());
    errno = err;
    throw PackError("cannot make the folder " + *it + ": " + Errno());
  }
  return made;
}

void RemoveFolders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());  // only while empty
}

}  // namespace

struct NewFolder::Impl {
  std::string path;
  std::vector<std::string> made;
  int dirfd = -1;
  struct Added {
    std::string name;
    int slot;
  };
  std::vector<Added> added;
};

NewFolder::NewFolder(const std::string& path) : impl_(new Impl) {
  impl_->path = path;
  try {
    impl_->made = MakeFolders(path);
    impl_->dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (impl_->dirfd < 0) throw PackError("cannot open the folder " + path + ": " + Errno());
    if (impl_->made.empty()) {
      const int scan = dup(impl_->dirfd);
      DIR* d = scan < 0 ? nullptr : fdopendir(scan);
      if (!d) {
        if (scan >= 0) close(scan);
        throw PackError("cannot read the folder " + path + ": " + Errno());
      }
      bool empty = true;
      while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
      closedir(d);
      if (!empty) throw PackError(path + " is not empty; nothing in it was changed (name a new or an empty folder)");
    }
  } catch (...) {
    if (impl_->dirfd >= 0) close(impl_->dirfd);
    RemoveFolders(impl_->made);
    delete impl_;
    throw;
  }
}

NewFolder::~NewFolder() {
  for (auto it = impl_->added.rbegin(); it != impl_->added.rend(); ++it) {
    unlinkat(impl_->dirfd, it->name.c_str(), 0);
    ForgetOnSignal(it->slot);
  }
  close(impl_->dirfd);
  RemoveFolders(impl_->made);
  delete impl_;
}

void NewFolder::Add(const std::string& name, const std::string& bytes) {
  const std::string shown = JoinPath(impl_->path, name);
  int fd;
  {
    SignalBlock block;
    fd = openat(impl_->dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) throw PackError(shown + " appeared meanwhile; it is left as it is");
      throw PackError("cannot create " + shown + ": " + Errno());
    }
    try {
      impl_->added.push_back({name, RemoveOnSignal(impl_->dirfd, name)});
    } catch (...) {
      close(fd);
      unlinkat(impl_->dirfd, name.c_str(), 0);
      throw;
    }
  }
  Fd owner(fd);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw PackError("cannot write " + shown + ": " + Errno());
    done += size_t(n);
  }
  if (close(owner.release()) != 0) throw PackError("cannot write " + shown + ": " + Errno());
}

void NewFolder::Keep() {
  for (const Impl::Added& a : impl_->added) ForgetOnSignal(a.slot);
  impl_->added.clear();
  impl_->made.clear();
}

OutputFolders::OutputFolders(const std::string& file) { made_ = MakeFolders(DirName(file)); }

OutputFolders::~OutputFolders() { RemoveFolders(made_); }

}  // namespace dariza::pack
#endif
