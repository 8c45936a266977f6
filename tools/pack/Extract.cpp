// Extraction walks the target folder with openat and O_NOFOLLOW, so neither
// a name nor a symbolic link already in the folder can lead a file outside it.
#include "Extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "PackError.h"

namespace dariza::pack {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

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

void ExtractPackage(const Package& p, const std::string& dir, std::ostream& log) {
  std::vector<std::string> rels;
  for (size_t i = 0; i < p.entries.size(); ++i) {
    std::string why;
    rels.push_back(MapTargetName(p.entries[i].name, why));
    if (!why.empty()) throw PackError("slot " + std::to_string(i) + " ('" + p.entries[i].name + "'): refused, " + why);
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
    Fd out(openat(at, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) throw PackError("cannot create " + rels[i] + ": " + std::strerror(errno));
    const uint8_t* data = p.archive.data() + e.offset;
    size_t left = size_t(e.size);
    while (left > 0) {
      ssize_t n = write(out.get(), data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw PackError("cannot write " + rels[i] + ": " + std::strerror(errno));
      data += n;
      left -= size_t(n);
    }
    log << rels[i] << "  (" << e.size << " bytes)\n";
  }
}

}  // namespace dariza::pack
