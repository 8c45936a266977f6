// The system's ANSI code page as the portable rules take it (core/CodePage):
// filled once at the start of the run from the system itself, and passed by
// every Windows room to every rule that walks a text or a path.
#pragma once
#include <string>

#include "core/CodePage.h"

namespace dariza {

// Reads GetACP()'s lead bytes (IsDBCSLeadByteEx), the system's upper-casing
// of each single-byte character (CharUpperBuffA) and the page's bytes for
// the superscript digits (WideCharToMultiByte without best fit). The first
// thing a run does; before it, SystemAnsi() is Windows-1252 with ASCII
// folding.
void InitSystemCodePage();
const CodePage& SystemAnsi();

// A text in the system's ANSI code page as UTF-16 (MultiByteToWideChar with
// CP_ACP): what the wide drawing calls take, so that a caption reads the
// same whatever character set the font it is drawn with declares.
std::wstring AnsiToWide(const std::string& text);

// The package's code page: the one its installer records (0 when it
// records none, and then the system's), with the lead bytes Windows gives
// it (IsDBCSLeadByteEx) when the page is installed here. The rules walk the
// package's own bytes (resource lines, archive names) by this page.
void InitPackageCodePage(unsigned recorded);
const CodePage& PackageAnsi();
// Whether this system can convert from the package's page: the same page
// as the system's, or one installed here (IsValidCodePage).
bool PackagePageReadable();

// A text of the package, or of the wizard that shows the package's texts,
// as UTF-16: widened from the package's page (MultiByteToWideChar), so a
// Japanese package reads as Japanese on a Western system.
std::wstring PackageToWide(const std::string& text);
// A package text that Windows is to store (a path, a registry key or
// value, a link target) in the system's page. Every character must be there
// exactly (no best fit); else an InstallError naming `what`, the character
// and both pages.
std::string PackageNameForSystem(const std::string& text, const std::string& what);
// A text in the system's page (a folder, a registry name) for a message of
// the package's: in the package's page, a character it lacks as '?'.
std::string SystemTextForPackage(const std::string& text);
// A text of the package for the step log, which is in the system's page:
// a character the system's page lacks as '?'.
std::string PackageTextForLog(const std::string& text);

}  // namespace dariza
