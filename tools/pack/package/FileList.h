// The builder's file list: one payload file a line, "source<TAB>target[<TAB>
// switches]", and the rules every target name must meet to fit its slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "text/TextInput.h"

namespace dariza::pack {

struct FileListEntry {
  std::string source;      // as written in the list
  std::string sourcePath;  // resolved against the list's folder
  std::string target;      // the archive name, placeholders kept
  uint8_t flags = 0;
  int line = 0;
  int64_t size = 0;  // filled by ReadFileList
};

// How the list's target names are written: in the package's code page, and
// whether the list was read as UTF-8 (the names are then converted to the
// page; source paths are host paths and stay as written).
struct FileListText {
  unsigned codePage = 1252;
  bool utf8 = false;
};

// Parses the list text; `listName` is used in messages ("NAME:LINE: ...") and
// `baseDir` resolves relative source paths. Checks the syntax, switches, names
// (CheckTargetName, CheckTargetPlacement) and duplicates but not the source
// files. Throws PackError; names in messages are shown in UTF-8.
std::vector<FileListEntry> ParseFileList(const std::string& text, const std::string& listName,
                                         const std::string& baseDir, bool allowOutside = false,
                                         const FileListText& how = {});
// Reads the list from `path` (TextReading decides UTF-8 or the code page's
// bytes), parses it, then checks every source file exists and that no file,
// the archive or their sum passes 2^31 bytes.
std::vector<FileListEntry> ReadFileList(const std::string& path, bool allowOutside = false,
                                        const TextReading& reading = {});

// True for a byte that is a printable character of the Windows-1252 code page.
bool IsPrintableAnsi(unsigned char c);
// Windows-1252 upper-casing, for the case-insensitive duplicate check.
unsigned char Cp1252Upper(unsigned char c);
// Empty when `name` is printable text of the code page (no control
// character, no byte or pair of bytes that is no character) and fits a
// directory slot with `flags`; else the reason.
std::string CheckTargetName(const std::string& name, uint8_t flags, const AnsiCodec& codec = AnsiCodec::Get(1252));
// Empty when the installer can write `name` where it belongs; else the
// reason. With the placeholders replaced, the path must be absolute and every
// component a name Windows can create (WinFileNameFault); a name without a
// folder part is skipped by the installer, and a relative one lands in its
// current folder. A target outside the folders of "$setupdir" and
// "$windows" (an absolute or UNC path, a "..") is refused unless
// `allowOutside`, since it is written with administrator rights.
std::string CheckTargetPlacement(const std::string& name, bool allowOutside,
                                 const AnsiCodec& codec = AnsiCodec::Get(1252));
// True when `name` starts with "$setupdir\" or "$windows\" and has no "..".
bool IsInsideProductFolders(const std::string& name, const CodePage& cp = CodePage());
// The text with every control byte (below 32, and 127) shown as "\xNN", so
// that a hostile name cannot drive the terminal it is printed on.
std::string Printable(const std::string& text);
// "/AUTORUN /CORE" for flags 3; "" for 0; unknown bits as "0x..".
std::string FlagNames(uint8_t flags);

}  // namespace dariza::pack
