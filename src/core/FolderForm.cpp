// The installation folder's normal form; see FolderForm.h.
#include "core/FolderForm.h"

#include "core/Text.h"
#include "core/WinPath.h"

namespace dariza {

std::string FullPathRequest(const std::string& folder, const CodePage& cp) {
  std::string request = folder;
  for (char& c : request)
    if (c == '/') c = '\\';
  return IsAbsoluteWinPath(request, cp) ? request : std::string();
}

bool AcceptFullPath(const std::string& request, const std::string& full, const CodePage& cp) {
  if (!IsAbsoluteWinPath(request, cp) || !IsAbsoluteWinPath(full, cp) || full.find('/') != std::string::npos) return false;
  const bool uncRequest = request[0] == '\\';
  if (uncRequest) return full[0] == '\\';
  return full[0] != '\\' && AsciiUpper(static_cast<unsigned char>(full[0])) ==
                                AsciiUpper(static_cast<unsigned char>(request[0]));
}

}  // namespace dariza
