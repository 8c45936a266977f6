// What the installer needs of the resource library it carries: a 32-bit
// Windows DLL that exports the five entries (a library lacking one is not
// bound), small enough for the library to read its own file, and configured
// with a resource text that it serves whole and that names the product and
// its installation folder. Shared by build, library and verify.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/ResBundleLayout.h"

namespace dariza::pack {

// Empty when `dll` is a 32-bit DLL exporting OstraResInit, OstraResFree,
// GetResString, GetResStrings and GetResImage; else the fault.
std::string CheckLibraryImage(const uint8_t* dll, size_t size);

// A fault of a resource text and the line it is on (0: the text as a whole).
struct TextFault {
  int line = 0;
  std::string why;
};
// Empty `why` when the library can serve `text` at all: no zero byte.
TextFault CheckTextServable(const std::string& text);
// Empty `why` when the installer can work from `text`: no zero byte, every
// value it looks up by key (the settings, the messages and the two caption
// lines read on their own) at most 1,023 characters, a product name, and a
// "setupdir" that is an absolute folder once "$pf" is replaced. The text is
// in the code page `cp`, whose characters the lookups walk.
TextFault CheckResourceText(const std::string& text, const CodePage& cp = CodePage());

// True when the library file carries an Authenticode certificate table (the
// PE security directory names one); whether it verifies is the signer's
// check and the system's.
bool LibraryIsSigned(const uint8_t* dll, size_t size);

// Empty `why` when every shortcut the installer would save from the text's
// "[shortcut]" section lies under "$group" or "$desktop". The installer
// declares Windows 8 in its manifest, and in that context Windows no longer
// saves a link to a relative path; a link anywhere else (an absolute path,
// "..") would be a shortcut outside the product's menu folder and the
// desktop. The lines the installer skips (the "assist" line, and in its
// mode the links without a folder) are not shortcuts.
TextFault CheckShortcutLinks(const std::string& text, const CodePage& cp = CodePage());

// Both, and the configuration bundle and file size, for a whole library block.
std::string CheckResourceLibrary(const uint8_t* dll, size_t size, const CodePage& cp = CodePage());

// What a sound resource text sets that a builder of the package should hear
// of: the unsafe "unsafegrants=1". One line each, none when there is nothing
// to say. The library form reads the text from a configured library.
std::vector<std::string> ResourceTextWarnings(const std::string& text);
std::vector<std::string> LibraryWarnings(const uint8_t* dll, size_t size);

}  // namespace dariza::pack
