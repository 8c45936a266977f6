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

}  // namespace dariza
