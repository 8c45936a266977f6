// The reference resource library: serves the resource text and the named
// bitmaps that the builder appended to this DLL's own file. A library with
// nothing appended serves nothing.
//
// Written against the Windows API and the C runtime's string functions only
// (no exceptions, no standard containers, no C++ runtime, no start-up code
// of the C runtime): the library travels uncompressed in every package. Its
// file is read once into one block; the text and the images are served from
// spans of that block.
#include <windows.h>

#include <cstring>

#include "core/BmpLayout.h"
#include "core/CodePage.h"
#include "core/ResBundleLayout.h"
#include "core/ResLines.h"
#include "restext/OstraResAbi.h"

namespace {

constexpr LONGLONG kMaxOwnFileSize = static_cast<LONGLONG>(dariza::kResLibraryFileMax);

// The configuration: this DLL's file in one heap block, and the bundle in it.
struct Config {
  bool loaded = false;
  uint8_t* file = nullptr;
  dariza::ResBundleSpans bundle;  // textSize 0 and no images when unconfigured
};
Config g_config;

unsigned char g_upper[256];
unsigned char WinFold(unsigned char c) { return g_upper[c]; }
dariza::CodePage g_ansi;

// The system's ANSI code page: its lead bytes, so that keys, names and the
// cut of a value walk characters, and its upper-casing of each single-byte
// character, taken once per byte value so that key matching ignores letter
// case the way the rest of Windows does (a double-byte character is never
// folded).
void ReadSystemCodePage() {
  const UINT acp = GetACP();
  dariza::CodePage page(WinFold, acp);
  for (int c = 0; c < 256; ++c) {
    char s[1] = {char(c)};
    if (IsDBCSLeadByteEx(acp, BYTE(c)))
      page.SetLeadRange(BYTE(c), BYTE(c));
    else
      CharUpperBuffA(s, 1);
    g_upper[c] = static_cast<unsigned char>(s[0]);
  }
  g_ansi = page;
}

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

// A bitmap, deleted when it goes unless handed to the caller.
class BitmapHandle {
 public:
  explicit BitmapHandle(HBITMAP h) : h_(h) {}
  ~BitmapHandle() {
    if (h_) DeleteObject(h_);
  }
  BitmapHandle(const BitmapHandle&) = delete;
  BitmapHandle& operator=(const BitmapHandle&) = delete;
  HBITMAP get() const { return h_; }
  HBITMAP release() {
    HBITMAP h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HBITMAP h_;
};

// A block of the process heap, released when it goes unless taken.
class HeapBlock {
 public:
  explicit HeapBlock(size_t size) : p_(static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size ? size : 1))) {}
  ~HeapBlock() {
    if (p_) HeapFree(GetProcessHeap(), 0, p_);
  }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  uint8_t* get() const { return p_; }
  uint8_t* release() {
    uint8_t* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  uint8_t* p_;
};

// This DLL's own module, found from an address inside it.
HMODULE SelfModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&SelfModule), &self);
  return self;
}

// The full path of this DLL's file (up to 32,767 characters, the longest a
// Windows path gets); empty when it cannot be had.
bool OwnPath(char* path, DWORD size) {
  HMODULE self = SelfModule();
  if (!self) return false;
  const DWORD n = GetModuleFileNameA(self, path, size);
  return n > 0 && n < size;
}

// This DLL's file in one new heap block (the caller frees it), or null.
uint8_t* ReadOwnFile(size_t& size) {
  HeapBlock path(32768);
  if (!path.get() || !OwnPath(reinterpret_cast<char*>(path.get()), 32768)) return nullptr;
  FileHandle f(CreateFileA(reinterpret_cast<const char*>(path.get()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (f.get() == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER fileSize;
  if (!GetFileSizeEx(f.get(), &fileSize) || fileSize.QuadPart <= 0 || fileSize.QuadPart > kMaxOwnFileSize)
    return nullptr;
  size = static_cast<size_t>(fileSize.QuadPart);
  HeapBlock data(size);
  if (!data.get()) return nullptr;
  size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(f.get(), data.get() + got, DWORD(size - got), &n, nullptr) || n == 0) return nullptr;
    got += n;
  }
  return data.release();
}

void Unload() {
  if (g_config.file) HeapFree(GetProcessHeap(), 0, g_config.file);
  g_config = Config();
}

void Load() {
  if (g_config.loaded) return;
  ReadSystemCodePage();
  Unload();
  g_config.loaded = true;
  size_t size = 0;
  uint8_t* file = ReadOwnFile(size);
  if (!file) return;
  if (!dariza::LocateResBundle(file, size, g_config.bundle)) {
    HeapFree(GetProcessHeap(), 0, file);
    g_config.bundle = dariza::ResBundleSpans();
    return;
  }
  g_config.file = file;
}

bool Configured() { return g_config.bundle.textSize > 0 || g_config.bundle.imageCount > 0; }

bool SameName(const dariza::ResImageSpan& image, const char* name) {
  if (std::strlen(name) != image.nameSize) return false;
  for (size_t i = 0; i < image.nameSize;) {
    const size_t len = g_ansi.CharLength(image.name, image.nameSize, i);
    if (len != g_ansi.CharLength(name, image.nameSize, i)) return false;
    if (len == 1 ? g_ansi.Fold(static_cast<unsigned char>(image.name[i])) !=
                       g_ansi.Fold(static_cast<unsigned char>(name[i]))
                 : image.name[i] != name[i] || image.name[i + 1] != name[i + 1])
      return false;
    i += len;
  }
  return true;
}

HBITMAP MakeBitmap(const dariza::ResImageSpan& image) {
  dariza::BmpLayout l;
  if (dariza::ReadBmpLayout(image.bmp, image.bmpSize, l) != dariza::BmpFault::kNone) return nullptr;
  // The header and at most 256 palette entries (8 bits per pixel).
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD palette[256];
  } info = {};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = l.width;
  info.header.biHeight = l.height;
  info.header.biPlanes = 1;
  info.header.biBitCount = l.bitCount;
  info.header.biCompression = BI_RGB;
  info.header.biClrUsed = l.paletteEntries;
  if (l.paletteEntries) std::memcpy(info.palette, image.bmp + l.paletteOffset, l.paletteEntries * sizeof(RGBQUAD));
  void* bits = nullptr;
  BitmapHandle hbm(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!hbm.get() || !bits) return nullptr;
  std::memcpy(bits, image.bmp + l.bitsOffset, l.bitsSize);
  GdiFlush();
  return hbm.release();  // the caller's to delete
}

}  // namespace

extern "C" {

// The library's entry point in place of the C runtime's start-up code: it
// has nothing to set up (no constructors, no thread-local data), and the
// configuration is read by OstraResInit.
BOOL WINAPI OstraResEntry(HINSTANCE, DWORD, LPVOID) { return TRUE; }

int __stdcall OstraResInit(void) {
  Load();
  return Configured() ? 1 : 0;
}

int __stdcall OstraResFree(void) {
  Unload();
  return 1;
}

int __stdcall GetResString(const char* key, char* buffer) {
  if (!buffer) return 0;
  buffer[0] = 0;
  if (!key) return 0;
  const char* text = g_config.bundle.text;
  const size_t size = g_config.bundle.textSize;
  const size_t keyLength = std::strlen(key);
  for (size_t start = 0, next = 0; start < size; start = next) {
    const size_t length = dariza::ResLineAt(text, size, start, next);
    const size_t value = dariza::ResKeyValueAt(text + start, length, key, keyLength, g_ansi);
    if (value == dariza::kNoValue) continue;
    // At most 1,023 bytes; a character the cut would split is left out.
    const size_t n = g_ansi.Cut(text + start + value, length - value, dariza::kResValueMax);
    std::memcpy(buffer, text + start + value, n);
    buffer[n] = 0;
    return int(n);
  }
  return 0;
}

int __stdcall GetResStrings(OstraStringList* list) {
  if (!list || !list->append) return 0;
  const char* text = g_config.bundle.text;
  const size_t size = g_config.bundle.textSize;
  // Each line goes to the caller with its own terminating zero.
  HeapBlock line(size + 1);
  if (!line.get()) return 0;
  int count = 0;
  for (size_t start = 0, next = 0; start < size; start = next, ++count) {
    const size_t length = dariza::ResLineAt(text, size, start, next);
    std::memcpy(line.get(), text + start, length);
    line.get()[length] = 0;
    list->append(list->context, reinterpret_cast<const char*>(line.get()));
  }
  return count;
}

void __stdcall GetResImage(const char* name, HBITMAP* bitmap) {
  if (!name || !bitmap) return;
  dariza::ResImageWalk walk(g_config.bundle);
  for (dariza::ResImageSpan image; walk.Next(image);) {
    if (!SameName(image, name)) continue;
    if (HBITMAP hbm = MakeBitmap(image)) *bitmap = hbm;
    return;
  }
}

}  // extern "C"
