// Files and folders by path; see Files.h.
#include "win/Files.h"

#include <windows.h>

#include <vector>

#include "win/Handles.h"
#include "win/SystemCodePage.h"
#include "core/WinPath.h"

namespace dariza {

namespace {

using PathFormFn = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);

std::string PathForm(PathFormFn form, const std::string& path) {
  std::vector<char> buf(MAX_PATH + 1);
  DWORD n = form(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  if (n >= buf.size()) {  // the size needed, terminating zero included
    buf.resize(n + 1);
    n = form(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  }
  return n > 0 && n < buf.size() ? std::string(buf.data(), n) : path;
}

}  // namespace

std::string ShortPathName(const std::string& path) { return PathForm(GetShortPathNameA, path); }
std::string LongPathName(const std::string& path) { return PathForm(GetLongPathNameA, path); }

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::string& path) {
  const std::string dir = ExcludeTrailingBackslash(path, SystemAnsi());
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  // Each parent is strictly shorter than its child, so this ends.
  const std::string parent = ExcludeTrailingBackslash(ExtractFilePath(dir, SystemAnsi()), SystemAnsi());
  if (!parent.empty() && parent.size() < dir.size() && !ForceDirectories(parent)) return false;
  return CreateDirectoryA(dir.c_str(), nullptr) || DirectoryExists(dir);
}

FileIdentity IdentityFromInfo(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool IdentityOf(const std::string& path, FileIdentity& id) {
  KernelHandle h(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h || !GetFileInformationByHandle(h.get(), &info)) return false;
  id = IdentityFromInfo(info);
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  FileIdentity ia, ib;
  return IdentityOf(a, ia) && IdentityOf(b, ib) && ia == ib;
}

}  // namespace dariza
