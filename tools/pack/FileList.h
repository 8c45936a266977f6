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
// and duplicates but not the source files. Throws PackError.
std::vector<FileListEntry> ParseFileList(const std::string& text, const std::string& listName,
                                         const std::string& baseDir);
// Reads the list from `path`, parses it, then checks every source file exists
// and that no file, the archive or their sum passes 2^31 bytes.
std::vector<FileListEntry> ReadFileList(const std::string& path);

// True for a byte that is a printable character of the Windows-1252 code page.
bool IsPrintableAnsi(unsigned char c);
// Windows-1252 upper-casing, for the case-insensitive duplicate check.
unsigned char Cp1252Upper(unsigned char c);
// Empty when `name` fits a directory slot with `flags`; else the reason.
std::string CheckTargetName(const std::string& name, uint8_t flags);
// "/AUTORUN /CORE" for flags 3; "" for 0; unknown bits as "0x..".
std::string FlagNames(uint8_t flags);

}  // namespace dariza::pack
