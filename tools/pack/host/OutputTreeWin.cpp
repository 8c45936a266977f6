// The extraction folder on Windows. Win32 opens by path only, so each
// folder on a target's way is opened (FILE_FLAG_OPEN_REPARSE_POINT, so a
// junction or link is seen as itself and refused) and held open without
// delete sharing while the names below it are used: no one can rename it,
// remove it or put a junction in its place meanwhile. The target is only
// looked at, never opened for its data; the finished file takes its place
// with MoveFileExW.
#define _CRT_RAND_S
#include <stdlib.h>

#include <vector>

#include "host/FileIo.h"
#include "host/OutputTree.h"
#include "host/PackError.h"
#include "host/SignalCleanup.h"
#include "host/Wide.h"

namespace dariza::pack {

namespace {

bool IsMissing(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND; }

// A folder held so that it cannot be renamed or removed.
KernelHandle HoldFolder(const std::string& path) {
  return KernelHandle(CreateFileW(WinPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::string Join(const std::string& dir, const std::string& name) { return JoinPath(dir, name); }

}  // namespace

struct OutputTree::Impl {
  std::string dir;
  bool packageKnown = false;
  HandleInfo package;
  KernelHandle root;

  // What is at `path`, as a refusal: "" when it is absent, or a regular
  // file that is not the package.
  std::string TargetFault(const std::string& path) const {
    if (IsDevicePath(path)) return "exists as a device, not a regular file";
    KernelHandle h = OpenForLooking(path, false);
    if (!h) {
      const DWORD e = GetLastError();
      return IsMissing(e) ? "" : "cannot examine it: " + WinError(e);
    }
    HandleInfo info;
    if (!Examine(h.get(), info)) return "cannot examine it: " + LastError();
    const std::string kind = KindOf(info);
    if (!kind.empty()) return "exists as " + kind + ", not a regular file";
    if (packageKnown && info.volume == package.volume && info.index == package.index)
      return "is the package file itself";
    return "";
  }

  // Holds every folder of `parts` but the last below the root; "" or the
  // reason one of them is not a real folder. `create` makes the missing
  // ones; without it, a missing folder ends the walk with *missing set.
  std::string Walk(const std::vector<std::string>& parts, bool create, std::vector<KernelHandle>& held,
                   std::string& at, bool& missing) const {
    at = dir;
    missing = false;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
      at = Join(at, parts[k]);
      if (create && !CreateDirectoryW(WinPath(at).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw PackError("cannot create folder for " + at + ": " + LastError());
      KernelHandle h = HoldFolder(at);
      if (!h) {
        const DWORD e = GetLastError();
        if (IsMissing(e) && !create) {
          missing = true;  // made fresh, with nothing below it yet
          return "";
        }
        return "cannot enter " + parts[k] + ": " + WinError(e);
      }
      HandleInfo info;
      if (!Examine(h.get(), info)) return "cannot examine " + parts[k] + ": " + LastError();
      if (!info.folder() || info.link() || !info.disk) {
        const std::string kind = KindOf(info).empty() ? "a file" : KindOf(info);
        return parts[k] + " exists as " + kind + ", not a folder";
      }
      held.push_back(std::move(h));
    }
    return "";
  }
};

OutputTree::OutputTree(const std::string& dir, const std::string& packagePath) : impl_(new Impl) {
  impl_->dir = dir;
  KernelHandle p = OpenForLooking(packagePath, true);
  impl_->packageKnown = p && Examine(p.get(), impl_->package) && impl_->package.disk;
  impl_->root = HoldFolder(dir);
}

OutputTree::~OutputTree() = default;

std::string OutputTree::Fault(const std::vector<std::string>& parts) const {
  if (!impl_->root) return "";  // a folder still to be made has nothing in it
  std::vector<KernelHandle> held;
  std::string at;
  bool missing = false;
  const std::string why = impl_->Walk(parts, false, held, at, missing);
  if (!why.empty() || missing) return why;
  return impl_->TargetFault(Join(at, parts.back()));
}

void OutputTree::Create() {
  // Every folder of the path, from the first that is missing.
  const std::string& dir = impl_->dir;
  std::vector<std::string> chain;
  for (std::string d = dir; !d.empty() && d != "." && !IsDirectory(d); d = DirName(d)) {
    chain.push_back(d);
    if (DirName(d) == d) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!CreateDirectoryW(WinPath(*it).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      throw PackError("cannot create " + *it + ": " + LastError());
  impl_->root = HoldFolder(dir);
  if (!impl_->root) throw PackError("cannot open " + dir + ": " + LastError());
}

void OutputTree::Write(const std::vector<std::string>& parts, const uint8_t* data, size_t size,
                       const std::string& rel) {
  std::vector<KernelHandle> held;
  std::string at;
  bool missing = false;
  std::string why = impl_->Walk(parts, true, held, at, missing);
  if (!why.empty()) throw PackError(rel + ": " + why);
  const std::string target = Join(at, parts.back());
  std::string temp;
  KernelHandle out;
  int slot = -1;
  for (unsigned n = 0; !out; ++n) {
    if (n == 1000) throw PackError("cannot create a temporary file beside " + rel);
    unsigned int r = 0;
    if (rand_s(&r) != 0) r = n;
    temp = Join(at, "." + parts.back() + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(r % 100000));
    SignalBlock block;
    KernelHandle h(CreateFileW(WinPath(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      throw PackError("cannot create a file beside " + rel + ": " + WinError(e));
    }
    slot = RemoveOnSignal(temp);
    out = std::move(h);
  }
  struct Cleanup {
    const std::string& temp;
    int slot;
    bool done = false;
    ~Cleanup() {
      if (!done) DeleteFileW(WinPath(temp).c_str());
      ForgetOnSignal(slot);
    }
  } cleanup{temp, slot};
  while (size > 0) {
    DWORD want = size > (1u << 30) ? (1u << 30) : DWORD(size);
    DWORD n = 0;
    if (!WriteFile(out.get(), data, want, &n, nullptr)) throw PackError("cannot write " + rel + ": " + LastError());
    data += n;
    size -= n;
  }
  out.reset();
  why = impl_->TargetFault(target);
  if (!why.empty()) throw PackError(rel + " " + why + "; it is left as it is");
  if (!MoveFileExW(WinPath(temp).c_str(), WinPath(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw PackError("cannot create " + rel + ": " + LastError());
  cleanup.done = true;
}

}  // namespace dariza::pack
