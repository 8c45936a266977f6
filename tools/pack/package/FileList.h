// The builder's file list: one payload file a line, "source<TAB>target[<TAB>
// switches]", and the rules every target name must meet to fit its slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

struct FileListEntry {
  std::string source;      // as written in the list
  std::string sourcePath;  // resolved against the list's folder
  std::string target;      // the archive name, placeholders kept
  uint8_t flags = 0;
  int line = 0;
  int64_t size = 0;  // filled by ReadFileList
};

// Parses the list text; `listName` is used in messages ("NAME:LINE: ...") and
// `baseDir` resolves relative source paths. Checks the syntax, switches, names
// (CheckTargetName, CheckTargetPlacement) and duplicates but not the source
// files. Throws PackError.
std::vector<FileListEntry> ParseFileList(const std::string& text, const std::string& listName,
                                         const std::string& baseDir, bool allowOutside = false);
// Reads the list from `path`, parses it, then checks every source file exists
// and that no file, the archive or their sum passes 2^31 bytes.
std::vector<FileListEntry> ReadFileList(const std::string& path, bool allowOutside = false);

// True for a byte that is a printable character of the Windows-1252 code page.
bool IsPrintableAnsi(unsigned char c);
// Windows-1252 upper-casing, for the case-insensitive duplicate check.
unsigned char Cp1252Upper(unsigned char c);
// Empty when `name` fits a directory slot with `flags`; else the reason.
std::string CheckTargetName(const std::string& name, uint8_t flags);
// Empty when the installer can write `name` where it belongs; else the
// reason. With the placeholders replaced, the path must be absolute and every
// component a name Windows can create (WinFileNameFault); a name without a
// folder part is skipped by the installer, and a relative one lands in its
// current folder. A target outside the folders of "$setupdir" and
// "$windows" (an absolute or UNC path, a "..") is refused unless
// `allowOutside`, since it is written with administrator rights.
std::string CheckTargetPlacement(const std::string& name, bool allowOutside);
// True when `name` starts with "$setupdir\" or "$windows\" and has no "..".
bool IsInsideProductFolders(const std::string& name);
// The text with every control byte (below 32, and 127) shown as "\xNN", so
// that a hostile name cannot drive the terminal it is printed on.
std::string Printable(const std::string& text);
// "/AUTORUN /CORE" for flags 3; "" for 0; unknown bits as "0x..".
std::string FlagNames(uint8_t flags);

}  // namespace dariza::pack
