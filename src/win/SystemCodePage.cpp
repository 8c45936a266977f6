// The system's ANSI code page, read once.
#include "win/SystemCodePage.h"

#include <windows.h>

namespace dariza {

namespace {

unsigned char g_upper[256];

unsigned char SystemUpper(unsigned char c) { return g_upper[c]; }

CodePage& Page() {
  static CodePage page;
  return page;
}

}  // namespace

void InitSystemCodePage() {
  const UINT acp = GetACP();
  CodePage page(SystemUpper, acp);
  for (int b = 0; b < 256; ++b) {
    const BYTE byte = static_cast<BYTE>(b);
    if (IsDBCSLeadByteEx(acp, byte)) page.SetLeadRange(byte, byte);
    // A lead byte is never folded on its own; its entry is not used.
    char s[1] = {static_cast<char>(b)};
    if (!IsDBCSLeadByteEx(acp, byte)) CharUpperBuffA(s, 1);
    g_upper[b] = static_cast<unsigned char>(s[0]);
  }
  const wchar_t digits[3] = {0x00B9, 0x00B2, 0x00B3};
  for (int d = 0; d < 3; ++d) {
    char bytes[4] = {};
    BOOL defaulted = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &digits[d], 1, bytes, sizeof bytes, nullptr,
                                      &defaulted);
    page.SetSuperscript(d + 1, bytes, n > 0 && n <= 2 && !defaulted ? static_cast<size_t>(n) : 0);
  }
  Page() = page;
}

const CodePage& SystemAnsi() { return Page(); }

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

}  // namespace dariza
