// When a Windows path needs the "\\?\" form. The manifest's
// longPathAware counts only where the machine has long paths enabled
// (LongPathsEnabled, Windows 10 1607 and later), so elsewhere a file call
// fails once the full path, not the path as given, passes MAX_PATH: a
// short relative or ".." path can name a long one. The decision is taken on the full form (GetFullPathNameW's result,
// separators and ".." already resolved), and kept portable so that every
// host's tests check it.
#pragma once
#include <string>

namespace dariza::pack {

// From this many characters of the full path on, the "\\?\" form is used:
// below MAX_PATH (260) and the 248 a folder may take, with room for the
// temporary names made beside a path.
constexpr size_t kLongPathFrom = 200;

// `full` in the "\\?\" form ("\\?\UNC\server\share\..." for a UNC path)
// when it is long enough for MAX_PATH to bite, else "" (use the path as
// given). A path already in the "\\?\" or "\\.\" namespace is never
// changed.
inline std::wstring ExtendedLengthForm(const std::wstring& full) {
  if (full.size() < kLongPathFrom || full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return L"";
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace dariza::pack
