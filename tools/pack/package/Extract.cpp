// Extraction walks the target folder with openat and O_NOFOLLOW, so neither
// a name nor a symbolic link already in the folder can lead a file outside it,
// and it never opens what it finds at a target: it only looks (fstatat) and
// renames a finished file over a regular one.
#include "package/Extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/FileIo.h"
#include "host/PackError.h"
#include "host/SignalCleanup.h"
#include "package/FileList.h"

namespace dariza::pack {

namespace {

bool StartsWithFolded(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return n == s.size() || s[n] == '\\' || s[n] == '/';
}

std::vector<std::string> Components(const std::string& rel) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t sep = rel.find('/', start);
    if (sep == std::string::npos) sep = rel.size();
    if (sep > start) parts.push_back(rel.substr(start, sep - start));
    start = sep + 1;
  }
  return parts;
}

void MakeDirs(const std::string& dir) {
  std::string cur;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
        throw PackError("cannot create " + cur + ": " + std::strerror(errno));
    }
    if (i < dir.size()) cur += dir[i];
  }
}

}  // namespace

std::string MapTargetName(const std::string& name, std::string& why) {
  why.clear();
  std::string rest = name;
  std::string rel;
  if (StartsWithFolded(rest, "$setupdir")) {
    rel = "setupdir";
    rest = rest.substr(9);
  } else if (StartsWithFolded(rest, "$windows")) {
    rel = "windows";
    rest = rest.substr(8);
  } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    why = "absolute path";
    return "";
  }
  std::string part;
  bool any = false;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '\\' && rest[i] != '/') {
      part += rest[i];
      continue;
    }
    if (part.empty() || part == ".") {
      part.clear();
      continue;
    }
    if (part == "..") {
      why = "\"..\" in the path";
      return "";
    }
    if (part.find(':') != std::string::npos) {
      why = "a drive letter or ':' in the path";
      return "";
    }
    rel += rel.empty() ? part : "/" + part;
    any = true;
    part.clear();
  }
  if (!any) {
    why = "no file name";
    return "";
  }
  return rel;
}

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// What is at `name` in the folder `at`, as a refusal: "" when it is absent,
// or a regular file that is not the package.
std::string TargetFault(int at, const std::string& name, const FileId& package) {
  struct stat st {};
  if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? "" : std::string("cannot examine it: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "exists as " + FileKind(st.st_mode) + ", not a regular file";
  if (st.st_dev == package.dev && st.st_ino == package.ino) return "is the package file itself";
  return "";
}

// Walks the folders of `parts` below `root` without creating any: each one
// that exists must be a real folder. Then the target itself.
std::string PathFault(int root, const std::vector<std::string>& parts, const FileId& package) {
  Fd cur;
  int at = root;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    struct stat st {};
    if (fstatat(at, parts[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return "";  // made fresh, with nothing below it yet
      return std::string("cannot examine ") + parts[k] + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return parts[k] + " exists as " + FileKind(st.st_mode) + ", not a folder";
    Fd next(openat(at, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return std::string("cannot enter ") + parts[k] + ": " + std::strerror(errno);
    cur = std::move(next);
    at = cur.get();
  }
  return TargetFault(at, parts.back(), package);
}

// Writes `size` bytes to a fresh file beside `name` in `at`, then renames it
// over `name`; the partial file goes on any failure or interruption.
void WriteBeside(int at, const std::string& name, const uint8_t* data, size_t size, const std::string& rel,
                 const FileId& package) {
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
      throw PackError("cannot create a file beside " + rel + ": " + std::strerror(errno));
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
    if (n < 0) throw PackError("cannot write " + rel + ": " + std::strerror(errno));
    data += n;
    size -= size_t(n);
  }
  if (close(out.release()) != 0) throw PackError("cannot write " + rel + ": " + std::strerror(errno));
  const std::string why = TargetFault(at, name, package);
  if (!why.empty()) throw PackError(rel + " " + why + "; it is left as it is");
  if (renameat(at, temp.c_str(), at, name.c_str()) != 0)
    throw PackError("cannot create " + rel + ": " + std::strerror(errno));
  cleanup.done = true;
}

}  // namespace

void ExtractPackage(const Package& p, const std::string& dir, const std::string& packagePath, std::ostream& log) {
  std::vector<std::string> rels;
  for (size_t i = 0; i < p.entries.size(); ++i) {
    std::string why;
    rels.push_back(MapTargetName(p.entries[i].name, why));
    if (!why.empty()) throw PackError("slot " + std::to_string(i) + " ('" + p.entries[i].name + "'): refused, " + why);
  }
  CheckOutputFolder(dir);
  FileId package;
  struct stat ps {};
  if (stat(packagePath.c_str(), &ps) == 0) package = {ps.st_dev, ps.st_ino};

  // Nothing is written until every target and every folder on its way is known to be sound.
  {
    Fd root(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() >= 0) {
      for (size_t i = 0; i < p.entries.size(); ++i) {
        const std::string why = PathFault(root.get(), Components(rels[i]), package);
        if (!why.empty())
          throw PackError("slot " + std::to_string(i) + ": " + rels[i] + ": " + why + "; nothing was written");
      }
    }
  }
  MakeDirs(dir);
  Fd root(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) throw PackError("cannot open " + dir + ": " + std::strerror(errno));

  for (size_t i = 0; i < p.entries.size(); ++i) {
    const ArchiveEntry& e = p.entries[i];
    std::vector<std::string> parts = Components(rels[i]);
    Fd cur;
    int at = root.get();
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
      if (mkdirat(at, parts[k].c_str(), 0755) != 0 && errno != EEXIST)
        throw PackError("cannot create folder for " + rels[i] + ": " + std::strerror(errno));
      Fd next(openat(at, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) throw PackError("cannot enter folder for " + rels[i] + ": " + std::strerror(errno));
      cur = std::move(next);
      at = cur.get();
    }
    WriteBeside(at, parts.back(), p.archive.data() + e.offset, size_t(e.size), rels[i], package);
    log << Printable(rels[i]) << "  (" << e.size << " bytes)\n";
  }
}

}  // namespace dariza::pack
