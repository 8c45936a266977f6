// The system's ANSI code page, read once.
#include "win/SystemCodePage.h"

#include <windows.h>

#include "core/InstallError.h"
#include "core/PackageText.h"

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

namespace {

// Windows' own conversion of one character, exact both ways: no best fit
// (WC_NO_BEST_FIT_CHARS), and a character written as the default one counts
// as missing.
class WindowsConversion : public CharConversion {
 public:
  bool ToUnicode(unsigned page, const char* bytes, size_t n, uint16_t& code) const override {
    wchar_t wide[2] = {};
    const int m = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(n), wide, 2);
    if (m != 1) return false;
    code = static_cast<uint16_t>(wide[0]);
    return true;
  }
  size_t FromUnicode(unsigned page, uint16_t code, char out[2]) const override {
    const wchar_t wide = static_cast<wchar_t>(code);
    char bytes[4] = {};
    BOOL defaulted = FALSE;
    const int m = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr, &defaulted);
    if (m < 1 || m > 2 || defaulted) return 0;
    out[0] = bytes[0];
    if (m == 2) out[1] = bytes[1];
    return static_cast<size_t>(m);
  }
};

CodePage& PackagePage() {
  static CodePage page;
  return page;
}
bool g_packageReadable = true;

std::wstring Widen(UINT page, const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(page, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

}  // namespace

void InitPackageCodePage(unsigned recorded) {
  const CodePage& system = SystemAnsi();
  if (recorded == 0 || recorded == system.Id()) {
    PackagePage() = system;
    g_packageReadable = true;
    return;
  }
  g_packageReadable = IsValidCodePage(recorded) != 0;
  if (!g_packageReadable) {
    PackagePage() = KnownCodePage(recorded);
    return;
  }
  // The package's letters fold as ASCII: a single-byte letter above 0x7F
  // means another letter in each page, and the system's upper-casing is
  // for its own.
  CodePage page(AsciiUpper, recorded);
  for (int b = 0x80; b < 256; ++b)
    if (IsDBCSLeadByteEx(recorded, static_cast<BYTE>(b))) page.SetLeadRange(static_cast<unsigned char>(b),
                                                                            static_cast<unsigned char>(b));
  PackagePage() = page;
}

const CodePage& PackageAnsi() { return PackagePage(); }

bool PackagePageReadable() { return g_packageReadable; }

std::wstring PackageToWide(const std::string& text) {
  return Widen(g_packageReadable ? PackageAnsi().Id() : CP_ACP, text);
}

std::string PackageNameForSystem(const std::string& text, const std::string& what) {
  if (!g_packageReadable) throw InstallError(MissingCodePageError(PackageAnsi().Id(), SystemAnsi().Id()));
  const TextInPage c = ConvertText(text, PackageAnsi(), SystemAnsi(), WindowsConversion());
  if (!c.complete) throw InstallError(UnstorableNameError(what, c, PackageAnsi().Id(), SystemAnsi().Id()));
  return c.text;
}

std::string PackageTextForLog(const std::string& text) {
  if (!g_packageReadable) return text;
  return ConvertText(text, PackageAnsi(), SystemAnsi(), WindowsConversion()).text;
}

std::string SystemTextForPackage(const std::string& text) {
  if (!g_packageReadable) return text;
  return ConvertText(text, SystemAnsi(), PackageAnsi(), WindowsConversion()).text;
}

std::wstring AnsiToWide(const std::string& text) { return Widen(CP_ACP, text); }

}  // namespace dariza
