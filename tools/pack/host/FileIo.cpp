// What the file helpers of every host share: the messages, whole-file
// reads on top of InputFile, and path arithmetic over the host's separators.
#include "host/FileIo.h"

#include <climits>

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
  if (rel.empty() || IsAbsolutePath(rel) || dir.empty()) return rel;
#ifdef _WIN32
  // A path from the drive's root ("\x") or on a named drive ("D:x") is not
  // below `dir` either.
  if (IsPathSeparator(rel[0]) || (rel.size() >= 2 && rel[1] == ':')) return rel;
  if (IsPathSeparator(dir.back())) return dir + rel;
  if (dir.size() == 2 && dir[1] == ':') return dir + rel;  // "C:" + "x": that drive's current folder
  // The separator the folder is already spelt with.
  const size_t last = dir.find_last_of("\\/");
  return dir + (last != std::string::npos && dir[last] == '/' ? "/" : "\\") + rel;
#else
  if (IsPathSeparator(dir.back())) return dir + rel;
  return dir + "/" + rel;
#endif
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
