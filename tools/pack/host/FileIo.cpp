// What the file helpers of every host share: the messages, whole-file
// reads on top of InputFile, and path arithmetic over the host's separators.
#include "host/FileIo.h"

#include <climits>
#include <vector>

#include "host/PackError.h"

namespace dariza::pack {

std::string NotRegularMessage(const std::string& path, const std::string& kind) {
  return path + " is " + kind + ", not a regular file";
}
std::string SameFileMessage(const std::string& output, const std::string& input) {
  return "output " + output + " is the same file as the input " + input + "; nothing was written";
}
std::string OutputNotRegularMessage(const std::string& output, const std::string& kind) {
  return "output " + output + " is " + kind + ", not a regular file; it is left as it is";
}
std::string OutputIsLinkMessage(const std::string& output) {
  return "output " + output +
         " is a symbolic link; it is left as it is (name the file itself, or a path that does not exist)";
}
std::string OutputFolderMessage(const std::string& dir, const std::string& kind) {
  return "output folder " + dir + " is " + kind + ", not a folder; it is left as it is";
}

bool InputFile::ReadFull(uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = Read(data, size);
    if (n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  InputFile in(path);
  const int64_t size = in.Size();
  if (size > INT32_MAX) throw PackError(path + ": larger than 2 GiB");
  std::vector<uint8_t> data(size_t(size > 0 ? size : 0));
  if (!in.ReadFull(data.data(), data.size())) throw PackError(path + ": the file shrank while it was read");
  return data;
}

std::string ReadFileText(const std::string& path) {
  std::vector<uint8_t> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void RequireRegularFile(const std::string& path) {
  const PathState s = ExaminePath(path);
  if (!s.error.empty()) throw PackError("cannot open " + path + ": " + s.error);
  if (!s.regular) throw PackError(NotRegularMessage(path, s.kind));
}

int64_t RegularFileSize(const std::string& path) {
  const PathState s = ExaminePath(path);
  return s.exists && s.regular && s.error.empty() ? s.size : -1;
}

bool IsDirectory(const std::string& path) {
  const PathState s = ExaminePath(path);
  return s.exists && s.error.empty() && s.kind == "a folder";
}

std::string BaseName(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
#ifdef _WIN32
  if (i == 0 && path.size() >= 2 && path[1] == ':') i = 2;  // "C:name"
#endif
  return path.substr(i);
}

std::string JoinPath(const std::string& dir, const std::string& rel) {
  if (rel.empty() || IsAbsolutePath(rel) || dir.empty()) return NormalPath(rel);
#ifdef _WIN32
  // A path from the drive's root ("\x") or on a named drive ("D:x") is not
  // below `dir` either.
  if (IsPathSeparator(rel[0]) || (rel.size() >= 2 && rel[1] == ':')) return NormalPath(rel);
  if (dir.size() == 2 && dir[1] == ':') return NormalPath(dir + rel);  // "C:" + "x": that drive's current folder
  return NormalPath(dir + "\\" + rel);
#else
  return NormalPath(dir + "/" + rel);
#endif
}

std::string NormalPath(const std::string& path) {
  if (path.empty()) return path;
#ifdef _WIN32
  const char sep = '\\';
  if (path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      IsPathSeparator(path[3]))
    return path;
  std::string root;
  size_t at = 0;
  bool absolute = false;
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    // "\\server\share": both names belong to the root.
    root = "\\\\";
    at = 2;
    for (int names = 0; names < 2 && at < path.size(); ++names) {
      size_t end = at;
      while (end < path.size() && !IsPathSeparator(path[end])) ++end;
      root += path.substr(at, end - at);
      at = end;
      while (at < path.size() && IsPathSeparator(path[at])) ++at;
      root += "\\";
    }
    absolute = true;
  } else {
    if (path.size() >= 2 && path[1] == ':') {
      root = path.substr(0, 2);
      at = 2;
    }
    if (at < path.size() && IsPathSeparator(path[at])) {
      root += "\\";
      absolute = true;
      while (at < path.size() && IsPathSeparator(path[at])) ++at;
    }
  }
#else
  const char sep = '/';
  std::string root;
  size_t at = 0;
  const bool absolute = path[0] == '/';
  if (absolute) {
    root = "/";
    while (at < path.size() && path[at] == '/') ++at;
  }
#endif
  std::vector<std::string> parts;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
#ifdef _WIN32
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // above the root is the root
    }
#endif
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(1, sep) : std::string()) + parts[i];
  if (out.empty()) return ".";
  // A trailing separator says "a folder": it stays.
  if (!parts.empty() && IsPathSeparator(path.back())) out += sep;
  return out;
}

std::string SelfDirectory() {
  const std::string self = SelfPath();
  return self.empty() ? "." : DirName(self);
}

void WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  AtomicOutput out(path);
  out.Write(bytes);
  out.Commit();
}

}  // namespace dariza::pack
