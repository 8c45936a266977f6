// File helpers of the builder on Windows: the identity of a file is its
// volume serial number and file index (GetFileInformationByHandle), a
// finished output takes its path in one step with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), and devices, named
// pipes and links are told by the system's own answers, never by opening
// them for their data.
#define _CRT_RAND_S
#include <stdlib.h>

#include "host/Wide.h"  // windows.h first

#include <sddl.h>

#include "host/FileIo.h"
#include "host/PackError.h"
#include "host/SignalCleanup.h"

namespace dariza::pack {

namespace {

bool IsMissing(DWORD e) {
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME ||
         e == ERROR_BAD_NETPATH || e == ERROR_BAD_NET_NAME;
}

std::string RandomSuffix() {
  static const char hex[] = "0123456789abcdef";
  unsigned int r = 0;
  if (rand_s(&r) != 0) r = GetTickCount() ^ GetCurrentProcessId();
  std::string s;
  for (int i = 0; i < 6; ++i, r >>= 4) s += hex[r & 15];
  return s;
}

// A security descriptor that lets only the running account (and SYSTEM)
// into a folder, inherited by what is made inside.
LocalMemory PrivateDescriptor() {
  KernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return LocalMemory();
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (!size || !GetTokenInformation(token.get(), TokenUser, &buf[0], size, &size)) return LocalMemory();
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&buf[0])->User.Sid, &sid)) return LocalMemory();
  LocalMemory sidOwner(sid);
  const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")(A;OICI;FA;;;SY)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return LocalMemory();
  return LocalMemory(sd);
}

}  // namespace

PathState ExaminePath(const std::string& path) {
  PathState s;
  if (IsDevicePath(path)) {
    s.exists = true;
    s.kind = "a device";
    return s;
  }
  KernelHandle h = OpenForLooking(path, true);
  if (!h) {
    const DWORD e = GetLastError();
    s.exists = !IsMissing(e);
    s.error = WinError(e);
    return s;
  }
  s.exists = true;
  HandleInfo info;
  if (!Examine(h.get(), info)) {
    s.error = LastError();
    return s;
  }
  s.kind = KindOf(info);
  s.regular = s.kind.empty();
  s.size = info.size;
  return s;
}

InputFile::InputFile(const std::string& path) : path_(path), handle_(0) {
  RequireRegularFile(path);
  KernelHandle h(CreateFileW(WinPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) throw PackError("cannot open " + path + ": " + LastError());
  // Should the path have become something else since it was looked at.
  HandleInfo info;
  if (!Examine(h.get(), info)) throw PackError("cannot open " + path + ": " + LastError());
  if (!KindOf(info).empty()) throw PackError(NotRegularMessage(path, KindOf(info)));
  handle_ = reinterpret_cast<intptr_t>(h.release());
}

InputFile::~InputFile() { KernelHandle(reinterpret_cast<HANDLE>(handle_)); }

int64_t InputFile::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) throw PackError("cannot read " + path_ + ": " + LastError());
  return int64_t(size.QuadPart);
}

size_t InputFile::Read(uint8_t* data, size_t size) {
  DWORD want = size > (1u << 30) ? (1u << 30) : DWORD(size);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), data, want, &got, nullptr))
    throw PackError("cannot read " + path_ + ": " + LastError());
  return got;
}

void RemoveFile(const std::string& path) { DeleteFileW(WinPath(path).c_str()); }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2])) return true;
  return path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]);
}

std::string DirName(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !IsPathSeparator(path[i - 1])) --i;
  if (i == 0) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  // Keep the root's own separator: "C:\" and "\".
  size_t end = i - 1;
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return path.substr(0, 1);
  if (end == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, end);
}

std::string SelfPath() {
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, &buf[0], DWORD(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) {
      buf.resize(n);
      std::string p = Utf8(buf);
      if (p.rfind("\\\\?\\", 0) == 0 && p.size() > 6 && p[5] == ':') p = p.substr(4);
      return p;
    }
    buf.resize(buf.size() * 2);
  }
}

void CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs) {
  if (IsDevicePath(output)) throw PackError(OutputNotRegularMessage(output, "a device"));
  KernelHandle self = OpenForLooking(output, false);
  if (!self) {
    const DWORD e = GetLastError();
    if (IsMissing(e)) return;
    throw PackError("cannot examine output " + output + ": " + WinError(e));
  }
  HandleInfo entry;
  if (!Examine(self.get(), entry)) throw PackError("cannot examine output " + output + ": " + LastError());
  // Through a link, the file it leads to is compared with the inputs.
  HandleInfo target = entry;
  bool reached = true;
  if (entry.link()) {
    KernelHandle t = OpenForLooking(output, true);
    reached = t && Examine(t.get(), target);
  }
  if (reached && target.disk) {
    for (const std::string& in : inputs) {
      if (in.empty() || IsDevicePath(in)) continue;
      KernelHandle h = OpenForLooking(in, true);
      HandleInfo info;
      if (!h || !Examine(h.get(), info) || !info.disk) continue;
      if (info.volume == target.volume && info.index == target.index) throw PackError(SameFileMessage(output, in));
    }
  }
  if (entry.link()) throw PackError(OutputIsLinkMessage(output));
  const std::string kind = KindOf(entry);
  if (!kind.empty()) throw PackError(OutputNotRegularMessage(output, kind));
}

void CheckOutputFolder(const std::string& dir) {
  if (IsDevicePath(dir)) throw PackError(OutputFolderMessage(dir, "a device"));
  KernelHandle h = OpenForLooking(dir, true);
  if (!h) {
    const DWORD e = GetLastError();
    if (IsMissing(e)) return;
    throw PackError("cannot examine output folder " + dir + ": " + WinError(e));
  }
  HandleInfo info;
  if (!Examine(h.get(), info)) throw PackError("cannot examine output folder " + dir + ": " + LastError());
  if (!info.disk) throw PackError(OutputFolderMessage(dir, "a device"));
  if (!info.folder()) throw PackError(OutputFolderMessage(dir, "a file"));
}

AtomicOutput::AtomicOutput(const std::string& path) : path_(path), handle_(0) {
  CheckOutputPath(path, {});
  const std::string dir = DirName(path);
  for (int attempt = 0;; ++attempt) {
    temp_ = JoinPath(dir, "." + BaseName(path) + "." + RandomSuffix());
    SignalBlock block;
    // Delete sharing, so that an interruption can remove the file while this
    // handle is still open.
    KernelHandle h(CreateFileW(WinPath(temp_).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
      const DWORD e = GetLastError();
      if ((e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      temp_.clear();
      throw PackError("cannot create a file in " + dir + ": " + WinError(e));
    }
    try {
      slot_ = RemoveOnSignal(temp_);
    } catch (...) {
      h.reset();
      DeleteFileW(WinPath(temp_).c_str());
      temp_.clear();
      throw;
    }
    handle_ = reinterpret_cast<intptr_t>(h.release());
    return;
  }
}

AtomicOutput::~AtomicOutput() {
  KernelHandle(reinterpret_cast<HANDLE>(handle_));
  if (!temp_.empty()) DeleteFileW(WinPath(temp_).c_str());
  ForgetOnSignal(slot_);
}

void AtomicOutput::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD want = size > (1u << 30) ? (1u << 30) : DWORD(size);
    DWORD n = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p, want, &n, nullptr))
      throw PackError("cannot write " + temp_ + ": " + LastError());
    p += n;
    size -= n;
    written_ += n;
  }
}

void AtomicOutput::Overwrite(int64_t offset, const std::vector<uint8_t>& v) {
  if (offset < 0 || offset + int64_t(v.size()) > written_)
    throw PackError("cannot write " + temp_ + ": an overwrite past what was written");
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  const uint8_t* p = v.data();
  size_t size = v.size();
  while (size > 0) {
    // The offset in OVERLAPPED; on a handle opened without
    // FILE_FLAG_OVERLAPPED the call completes before it returns.
    OVERLAPPED at{};
    at.Offset = DWORD(uint64_t(offset));
    at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    const DWORD want = size > (1u << 30) ? (1u << 30) : DWORD(size);
    DWORD n = 0;
    if (!WriteFile(h, p, want, &n, &at)) throw PackError("cannot write " + temp_ + ": " + LastError());
    if (n == 0) throw PackError("cannot write " + temp_ + ": nothing was written");
    p += n;
    size -= n;
    offset += n;
  }
  // Such a write moves the file pointer past it: the next Write goes on at the end.
  LARGE_INTEGER end;
  end.QuadPart = written_;
  if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) throw PackError("cannot write " + temp_ + ": " + LastError());
}

void AtomicOutput::Commit() {
  KernelHandle h(reinterpret_cast<HANDLE>(handle_));
  handle_ = 0;
  if (!FlushFileBuffers(h.get())) throw PackError("cannot write " + temp_ + ": " + LastError());
  h.reset();
  // Whatever appeared at the path while the output was made is not replaced.
  CheckOutputPath(path_, {});
  if (!MoveFileExW(WinPath(temp_).c_str(), WinPath(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw PackError("cannot create " + path_ + ": " + LastError());
  temp_.clear();
  ForgetOnSignal(slot_);
  slot_ = -1;
}

TempDir::TempDir() {
  std::wstring base(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(DWORD(base.size()), &base[0]);
  if (n == 0 || n > base.size()) throw PackError("cannot create a temporary folder: no temporary folder (" + LastError() + ")");
  base.resize(n);
  const std::string root = Utf8(base);
  LocalMemory sd = PrivateDescriptor();
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  for (int attempt = 0;; ++attempt) {
    std::string p = JoinPath(root, "dariza-pack." + RandomSuffix());
    SignalBlock block;
    if (!CreateDirectoryW(WinPath(p).c_str(), sd ? &sa : nullptr)) {
      const DWORD e = GetLastError();
      if (e == ERROR_ALREADY_EXISTS && attempt < 100) continue;
      throw PackError("cannot create a temporary folder: " + WinError(e));
    }
    path_ = p;
    try {
      slot_ = RemoveOnSignal(path_, true);
    } catch (...) {
      RemoveDirectoryW(WinPath(path_).c_str());
      throw;
    }
    return;
  }
}

TempDir::~TempDir() {
  // Flat folder: only files that this program put there.
  WIN32_FIND_DATAW fd;
  FindHandle find(FindFirstFileW((WinPath(path_) + L"\\*").c_str(), &fd));
  if (find) {
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      DeleteFileW((WinPath(path_) + L"\\" + name).c_str());
    } while (FindNextFileW(find.get(), &fd));
  }
  find.reset();
  RemoveDirectoryW(WinPath(path_).c_str());
  ForgetOnSignal(slot_);
}

}  // namespace dariza::pack
