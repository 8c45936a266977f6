// New folders and files on POSIX hosts: mkdir for each missing folder, and
// files opened with O_CREAT | O_EXCL | O_NOFOLLOW below the folder's own
// descriptor, so neither a file nor a link that appears at a name is ever
// written through.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/NewFiles.h"
#include "host/PackError.h"
#include "host/Posix.h"
#include "host/SignalCleanup.h"

namespace dariza::pack {

bool MakeOneFolder(const std::string& path, std::string& why) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  why = errno == EEXIST ? "" : Errno();
  return false;
}

void RemoveEmptyFolder(const std::string& path) { rmdir(path.c_str()); }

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
    impl_->made = MakeMissingFolders(path);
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
    RemoveMadeFolders(impl_->made);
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
  RemoveMadeFolders(impl_->made);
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
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = Errno();
      close(fd);
      throw PackError("cannot write " + shown + ": " + why);
    }
    done += size_t(n);
  }
  if (close(fd) != 0) throw PackError("cannot write " + shown + ": " + Errno());
}

void NewFolder::Keep() {
  for (const Impl::Added& a : impl_->added) ForgetOnSignal(a.slot);
  impl_->added.clear();
  impl_->made.clear();
}

}  // namespace dariza::pack
