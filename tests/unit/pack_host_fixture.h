// What the builder's tests do to files besides through the builder, on the
// host they run on: folders, links, the entries of a folder with what would
// show a replacement or a write, environment variables. The same tests run
// natively on Linux and, cross-built, against the Windows host code under
// 64-bit Wine (windows/builder/CMakeLists.txt).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace packtest {

#ifdef _WIN32
inline std::wstring W(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
  return w;
}
inline std::string U(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}
#endif

inline bool MakeFolder(const std::string& path) {
#ifdef _WIN32
  return CreateDirectoryW(W(path).c_str(), nullptr) != 0;
#else
  return mkdir(path.c_str(), 0755) == 0;
#endif
}
inline bool RemoveFolder(const std::string& path) {
#ifdef _WIN32
  return RemoveDirectoryW(W(path).c_str()) != 0;
#else
  return rmdir(path.c_str()) == 0;
#endif
}
// A file, or a symbolic link (to a file or a folder).
inline bool RemoveEntry(const std::string& path) {
#ifdef _WIN32
  const DWORD a = GetFileAttributesW(W(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return RemoveDirectoryW(W(path).c_str()) != 0;
  return DeleteFileW(W(path).c_str()) != 0;
#else
  return unlink(path.c_str()) == 0;
#endif
}
inline bool MoveEntry(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return rename(from.c_str(), to.c_str()) == 0;
#endif
}
inline bool MakeHardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
  return CreateHardLinkW(W(link).c_str(), W(existing).c_str(), nullptr) != 0;
#else
  return ::link(existing.c_str(), link.c_str()) == 0;
#endif
}
// False where the host cannot make one (a Windows account without the
// right, outside developer mode).
inline bool MakeSymlink(const std::string& target, const std::string& link, bool folder = false) {
#ifdef _WIN32
  DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(W(link).c_str(), W(target).c_str(), flags)) return false;
  // Only a link that shows as one (a reparse point) counts: Wine makes the
  // name but does not report it so.
  const DWORD a = GetFileAttributesW(W(link).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  if (folder)
    RemoveDirectoryW(W(link).c_str());
  else
    DeleteFileW(W(link).c_str());
  return false;
#else
  (void)folder;
  return symlink(target.c_str(), link.c_str()) == 0;
#endif
}
// The file made `size` bytes long (sparse where the file system can).
inline bool SetFileLength(const std::string& path, int64_t size) {
#ifdef _WIN32
  HANDLE h = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = size;
  const bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  return ok;
#else
  return truncate(path.c_str(), size) == 0;
#endif
}
inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(W(name).c_str(), W(value).c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}
inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  SetEnvironmentVariableW(W(name).c_str(), nullptr);
#else
  unsetenv(name);
#endif
}

// Every entry below `dir` (links not followed) with what would show a
// replacement or a write: the file's identity, its type, size and
// modification time.
using Snapshot = std::map<std::string, std::tuple<uint64_t, unsigned, int64_t, int64_t>>;
inline void Walk(const std::string& dir, const std::string& rel, Snapshot& out) {
#ifdef _WIN32
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW(W(dir + "\\*").c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = U(fd.cFileName);
    if (name == "." || name == "..") continue;
    const std::string path = dir + "\\" + name;
    HANDLE h = CreateFileW(W(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION fi{};
    if (h != INVALID_HANDLE_VALUE) {
      GetFileInformationByHandle(h, &fi);
      CloseHandle(h);
    }
    const uint64_t id = uint64_t(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow;
    const int64_t size = int64_t(uint64_t(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow);
    const int64_t mtime = int64_t(uint64_t(fi.ftLastWriteTime.dwHighDateTime) << 32 | fi.ftLastWriteTime.dwLowDateTime);
    out[rel + name] = {id, unsigned(fd.dwFileAttributes), size, mtime};
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      Walk(path, rel + name + "/", out);
  } while (FindNextFileW(find, &fd));
  FindClose(find);
#else
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
    out[rel + name] = {uint64_t(st.st_ino), unsigned(st.st_mode), int64_t(st.st_size),
                       int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    if (S_ISDIR(st.st_mode)) Walk(dir + "/" + name, rel + name + "/", out);
  }
  closedir(d);
#endif
}
inline Snapshot Take(const std::string& dir) {
  Snapshot s;
  Walk(dir, "", s);
  return s;
}

inline std::string Diff(const Snapshot& before, const Snapshot& after) {
  std::string d;
  for (const auto& [k, v] : after)
    if (!before.count(k))
      d += " new:" + k;
    else if (before.at(k) != v)
      d += " changed:" + k;
  for (const auto& [k, v] : before)
    if (!after.count(k)) d += " gone:" + k;
  return d;
}

}  // namespace packtest
