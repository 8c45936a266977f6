// Replacing a payload file that is in use; see InUseFile.h.
#include "package/InUseFile.h"

#include <windows.h>

#include "context/StepLog.h"
#include "core/ContinuationRules.h"

namespace dariza {

namespace {

// The name `target` now has, or empty when it could not be moved.
std::string MoveAside(const std::string& target, DWORD& error) {
  for (int attempt = 1; attempt <= kMaxAsideAttempts; ++attempt) {
    const std::string aside = AsideFileName(target, attempt);
    // Never over another file: a name already taken (an earlier run's file
    // still waiting for its restart) moves on to the next one.
    if (MoveFileExA(target.c_str(), aside.c_str(), 0)) return aside;
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
  }
  return {};
}

}  // namespace

FileStream ReplaceInUseFile(const std::string& target, std::string& aside) {
  DWORD error = 0;
  aside = MoveAside(target, error);
  if (aside.empty()) {
    LogF("%s in use, not renamed aside: %s", target.c_str(), LogError(error).c_str());
    return FileStream();
  }
  FileStream out = FileStream::TryCreateFresh(target);
  if (!out.IsOpen()) {
    error = GetLastError();
    MoveFileExA(aside.c_str(), target.c_str(), 0);  // the product keeps its old file
    LogF("%s renamed aside but not made anew: %s", target.c_str(), LogError(error).c_str());
    aside.clear();
  }
  return out;
}

void FinishReplacement(const std::string& target, const std::string& aside) {
  // Only administrators and the system may schedule this; the installer is one.
  if (MoveFileExA(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    LogF("%s in use: renamed to %s, deleted at the next restart", target.c_str(), aside.c_str());
  else
    LogF("%s in use: renamed to %s, its deletion not scheduled: %s", target.c_str(), aside.c_str(),
         LogError(GetLastError()).c_str());
}

void UndoReplacement(const std::string& target, const std::string& aside) {
  DeleteFileA(target.c_str());  // the incomplete new file, made by ReplaceInUseFile
  MoveFileExA(aside.c_str(), target.c_str(), 0);
}

}  // namespace dariza
