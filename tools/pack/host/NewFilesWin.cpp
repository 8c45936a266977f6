// New folders and files on Windows: CreateDirectoryW for each missing
// folder, and files created with CREATE_NEW, which fails where any file, a
// symbolic link or a junction included, already has the name; the folder is
// held open without delete sharing meanwhile, so it cannot be renamed or
// replaced under the files.
#include "host/Wide.h"  // windows.h first

#include "host/NewFiles.h"
#include "host/PackError.h"
#include "host/SignalCleanup.h"

namespace dariza::pack {

bool MakeOneFolder(const std::string& path, std::string& why) {
  if (CreateDirectoryW(WinPath(path).c_str(), nullptr)) return true;
  const DWORD e = GetLastError();
  why = e == ERROR_ALREADY_EXISTS ? "" : WinError(e);
  return false;
}

void RemoveEmptyFolder(const std::string& path) { RemoveDirectoryW(WinPath(path).c_str()); }

struct NewFolder::Impl {
  std::string path;
  std::vector<std::string> made;
  KernelHandle folder;
  struct Added {
    std::string path;
    int slot;
  };
  std::vector<Added> added;
};

NewFolder::NewFolder(const std::string& path) : impl_(new Impl) {
  impl_->path = path;
  try {
    impl_->made = MakeMissingFolders(path);
    impl_->folder.reset(CreateFileW(WinPath(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!impl_->folder) throw PackError("cannot open the folder " + path + ": " + LastError());
    if (impl_->made.empty()) {
      WIN32_FIND_DATAW fd;
      FindHandle find(FindFirstFileW((WinPath(path) + L"\\*").c_str(), &fd));
      if (!find) throw PackError("cannot read the folder " + path + ": " + LastError());
      bool empty = true;
      do {
        const std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") empty = false;
      } while (empty && FindNextFileW(find.get(), &fd));
      if (!empty) throw PackError(path + " is not empty; nothing in it was changed (name a new or an empty folder)");
    }
  } catch (...) {
    impl_->folder.reset();
    RemoveMadeFolders(impl_->made);
    delete impl_;
    throw;
  }
}

NewFolder::~NewFolder() {
  for (auto it = impl_->added.rbegin(); it != impl_->added.rend(); ++it) {
    DeleteFileW(WinPath(it->path).c_str());
    ForgetOnSignal(it->slot);
  }
  impl_->folder.reset();
  RemoveMadeFolders(impl_->made);
  delete impl_;
}

void NewFolder::Add(const std::string& name, const std::string& bytes) {
  const std::string path = JoinPath(impl_->path, name);
  KernelHandle h;
  {
    SignalBlock block;
    // Delete sharing, so that an interruption can remove the file while this
    // handle is still open.
    h.reset(CreateFileW(WinPath(path).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
        throw PackError(path + " appeared meanwhile; it is left as it is");
      throw PackError("cannot create " + path + ": " + WinError(e));
    }
    try {
      impl_->added.push_back({path, RemoveOnSignal(path)});
    } catch (...) {
      h.reset();
      DeleteFileW(WinPath(path).c_str());
      throw;
    }
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(h.get(), p, left > (1u << 30) ? (1u << 30) : DWORD(left), &n, nullptr) || n == 0)
      throw PackError("cannot write " + path + ": " + LastError());
    p += n;
    left -= n;
  }
  if (!CloseHandle(h.release())) throw PackError("cannot write " + path + ": " + LastError());
}

void NewFolder::Keep() {
  for (const Impl::Added& a : impl_->added) ForgetOnSignal(a.slot);
  impl_->added.clear();
  impl_->made.clear();
}

}  // namespace dariza::pack
