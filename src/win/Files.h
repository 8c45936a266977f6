// Files and folders by path: whether they exist, making a folder with its
// parents, the short and long forms of a path, and a file's identity.
#pragma once
#include <windows.h>

#include <string>

namespace dariza {

// The short (8.3) and long forms of an existing path (GetShortPathNameA,
// GetLongPathNameA); the path itself when the form cannot be had.
std::string ShortPathName(const std::string& path);
std::string LongPathName(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);  // creates missing parents too

// A file's or folder's identity: its volume and file index, the same however
// its path is spelt (another case, a short name, a link to it, another hard
// link).
struct FileIdentity {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileIdentity& o) const { return volume == o.volume && high == o.high && low == o.low; }
};
FileIdentity IdentityFromInfo(const BY_HANDLE_FILE_INFORMATION& info);
// The identity of what `path` names, opened for no access and with every
// sharing mode (backup semantics, so a folder as well); false when it cannot
// be opened or read.
bool IdentityOf(const std::string& path, FileIdentity& id);

// True when both paths name the same existing file or folder, however they
// are spelt.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace dariza
