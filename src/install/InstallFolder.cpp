// Resolving the installation folder to its normal form.
#include "install/InstallFolder.h"

#include <windows.h>

#include <vector>

#include "context/StepLog.h"
#include "core/FolderForm.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

// GetFullPathNameA's result, or empty when it fails.
std::string FullPathName(const std::string& path) {
  std::vector<char> buf(MAX_PATH + 1);
  DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  if (n >= buf.size()) {  // the size needed, terminating zero included
    buf.resize(n + 1);
    n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  }
  return n > 0 && n < buf.size() ? std::string(buf.data(), n) : std::string();
}

}  // namespace

std::string NormalInstallFolder(const std::string& folder, const char* source) {
  const std::string request = FullPathRequest(folder, SystemAnsi());
  if (request.empty()) return folder;
  std::string full = FullPathName(request);
  if (full.empty()) {
    LogF("installation folder %s (%s): no full path, error %s; taken as %s", folder.c_str(), source,
         LogError(GetLastError()).c_str(), request.c_str());
    full = request;
  } else if (!AcceptFullPath(request, full, SystemAnsi())) {
    LogF("installation folder %s (%s): the full path %s is not taken; taken as %s", folder.c_str(), source,
         full.c_str(), request.c_str());
    full = request;
  }
  if (full != folder) LogF("installation folder %s (%s) in its normal form: %s", folder.c_str(), source, full.c_str());
  return full;
}

}  // namespace dariza
