// The reference resource library: serves the resource text and the named
// bitmaps that the builder appended to this DLL's own file. A library with
// nothing appended serves nothing.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ResBundle.h"
#include "core/ResRules.h"
#include "restext/OstraResAbi.h"

namespace {

// Far more than any resource text with its bitmaps; a larger file is not ours.
constexpr LONGLONG kMaxOwnFileSize = 256LL << 20;

struct Config {
  bool loaded = false;
  std::vector<std::string> lines;
  std::vector<dariza::ResImageData> images;
};
Config g_config;

unsigned char g_upper[256];

// The system's ANSI upper-casing, taken once per byte value so that key
// matching ignores letter case the way the rest of Windows does.
void BuildUpperTable() {
  for (int c = 0; c < 256; ++c) {
    char s[1] = {char(c)};
    CharUpperBuffA(s, 1);
    g_upper[c] = static_cast<unsigned char>(s[0]);
  }
}
unsigned char WinFold(unsigned char c) { return g_upper[c]; }

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// This DLL's own module, found from an address inside it.
HMODULE SelfModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&SelfModule), &self);
  return self;
}

std::string OwnPath() {
  HMODULE self = SelfModule();
  if (!self) return "";
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameA(self, buf.data(), DWORD(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768) return "";
    buf.resize(buf.size() * 2);
  }
}

bool ReadOwnFile(std::vector<uint8_t>& data) {
  std::string path = OwnPath();
  if (path.empty()) return false;
  FileHandle f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (f.get() == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxOwnFileSize) return false;
  data.resize(size_t(size.QuadPart));
  size_t got = 0;
  while (got < data.size()) {
    DWORD n = 0;
    if (!ReadFile(f.get(), data.data() + got, DWORD(data.size() - got), &n, nullptr) || n == 0) return false;
    got += n;
  }
  return true;
}

void Load() {
  if (g_config.loaded) return;
  BuildUpperTable();
  g_config = Config();
  g_config.loaded = true;
  std::vector<uint8_t> file;
  dariza::ResBundle bundle;
  if (!ReadOwnFile(file) || !dariza::DecodeResBundle(file.data(), file.size(), bundle)) return;
  g_config.lines = dariza::SplitLines(bundle.text);
  g_config.images = std::move(bundle.images);
}

bool SameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (WinFold(static_cast<unsigned char>(a[i])) != WinFold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

HBITMAP MakeBitmap(const std::vector<uint8_t>& bmp) {
  dariza::BmpLayout l;
  if (!dariza::CheckBmp(bmp.data(), bmp.size(), l).empty()) return nullptr;
  std::vector<uint8_t> infoBuf(sizeof(BITMAPINFOHEADER) + size_t(l.paletteEntries) * sizeof(RGBQUAD));
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = l.width;
  h.biHeight = l.height;
  h.biPlanes = 1;
  h.biBitCount = l.bitCount;
  h.biCompression = BI_RGB;
  h.biClrUsed = l.paletteEntries;
  std::memcpy(infoBuf.data(), &h, sizeof h);
  if (l.paletteEntries)
    std::memcpy(infoBuf.data() + sizeof h, bmp.data() + l.paletteOffset, size_t(l.paletteEntries) * sizeof(RGBQUAD));
  void* bits = nullptr;
  HBITMAP hbm =
      CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(infoBuf.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!hbm || !bits) {
    if (hbm) DeleteObject(hbm);
    return nullptr;
  }
  std::memcpy(bits, bmp.data() + l.bitsOffset, l.bitsSize);
  GdiFlush();
  return hbm;
}

}  // namespace

extern "C" {

int __stdcall OstraResInit(void) {
  Load();
  return g_config.lines.empty() && g_config.images.empty() ? 0 : 1;
}

int __stdcall OstraResFree(void) {
  g_config = Config();
  return 1;
}

int __stdcall GetResString(const char* key, char* buffer) {
  if (!buffer) return 0;
  buffer[0] = 0;
  if (!key) return 0;
  std::optional<std::string> v = dariza::FindResValue(g_config.lines, key, WinFold);
  if (!v) return 0;
  size_t n = v->size() < 1023 ? v->size() : 1023;
  std::memcpy(buffer, v->data(), n);
  buffer[n] = 0;
  return int(n);
}

int __stdcall GetResStrings(OstraStringList* list) {
  if (!list || !list->append) return 0;
  for (const std::string& line : g_config.lines) list->append(list->context, line.c_str());
  return int(g_config.lines.size());
}

void __stdcall GetResImage(const char* name, HBITMAP* bitmap) {
  if (!name || !bitmap) return;
  for (const dariza::ResImageData& img : g_config.images) {
    if (!SameName(img.name, name)) continue;
    if (HBITMAP hbm = MakeBitmap(img.bmp)) *bitmap = hbm;
    return;
  }
}

}  // extern "C"
