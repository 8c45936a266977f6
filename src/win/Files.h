// Files and folders by path: whether they exist, making a folder with its
// parents, the short and long forms of a path, and whether two paths name
// one file.
#pragma once
#include <string>

namespace dariza {

// The short (8.3) and long forms of an existing path (GetShortPathNameA,
// GetLongPathNameA); the path itself when the form cannot be had.
std::string ShortPathName(const std::string& path);
std::string LongPathName(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);  // creates missing parents too

// True when both paths name the same existing file (same volume and file
// index), however they are spelled.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace dariza
