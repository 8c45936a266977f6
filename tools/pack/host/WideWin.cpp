// UTF-16, long paths, error texts and handle facts for the Windows host.
#include "host/Wide.h"

#include "core/WinPath.h"
#include "host/LongPath.h"

namespace dariza::pack {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return L"";
  UINT cp = CP_UTF8;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) {
    cp = CP_ACP;
    n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  }
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(cp, cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text.data(), int(text.size()), &w[0], n);
  return w;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &s[0], n, nullptr, nullptr);
  return s;
}

std::wstring WinPath(const std::string& path) {
  std::wstring w = Wide(path);
  if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
  // Decided on the full path: "..\x" in a deep folder is a long path.
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
  full.resize(n);
  std::wstring extended = ExtendedLengthForm(full);
  return extended.empty() ? w : extended;
}

std::string WinError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    default:
      break;
  }
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  LocalMemory owner(buf);
  std::wstring text = n ? std::wstring(buf, n) : L"";
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return Utf8(text) + " (error " + std::to_string(code) + ")";
}

bool IsDevicePath(const std::string& path) {
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '.' || path[2] == '?') && (path[3] == '\\' || path[3] == '/')) {
    // "\\?\C:\..." and "\\?\UNC\..." are files; the rest of both namespaces are devices.
    const std::string rest = path.substr(4);
    if (path[2] == '?' && rest.size() >= 2 && rest[1] == ':') return false;
    if (path[2] == '?' && (rest.rfind("UNC\\", 0) == 0 || rest.rfind("unc\\", 0) == 0)) return false;
    return true;
  }
  size_t i = path.size();
  while (i > 0 && path[i - 1] != '\\' && path[i - 1] != '/') --i;
  std::string last = path.substr(i);
  if (last.size() >= 2 && last[1] == ':' && i == 0) last = last.substr(2);
  return !DeviceNameOf(last).empty();
}

std::string KindOf(const HandleInfo& info) {
  if (!info.disk) return "a device";
  if (info.link()) return "a symbolic link";
  if (info.folder()) return "a folder";
  return "";
}

bool Examine(HANDLE h, HandleInfo& info) {
  info = {};
  SetLastError(ERROR_SUCCESS);
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) return false;
  info.disk = type == FILE_TYPE_DISK;
  if (!info.disk) return true;
  BY_HANDLE_FILE_INFORMATION fi{};
  if (!GetFileInformationByHandle(h, &fi)) return false;
  info.attributes = fi.dwFileAttributes;
  info.volume = fi.dwVolumeSerialNumber;
  info.index = uint64_t(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow;
  info.size = int64_t(uint64_t(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow);
  if (info.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) info.reparseTag = tag.ReparseTag;
  }
  return true;
}

KernelHandle OpenForLooking(const std::string& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return KernelHandle(CreateFileW(WinPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  flags, nullptr));
}

}  // namespace dariza::pack
