/* Reads an installer's face the way Windows programs do, inside a Wine
   prefix, and prints "key=value" lines for the test harness (the first
   line is the verdict word, "ok" or what failed):

     faceprobe version FILE   GetFileVersionInfoA / VerQueryValueA: the fixed
                              file and product versions, the translation and
                              every string of the first translation's table
     faceprobe icon FILE      ExtractIconExA: how many icon groups the file
                              has, then the large and the small icon of the
                              first: their size and the colour of their
                              centre pixel; then the first group loaded with
                              LoadImageA at 16, 32, 48 and 256 pixels, where
                              Windows picks the image from the group */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const kKeys[] = {"ProductName",     "ProductVersion", "FileVersion",      "CompanyName",
                                    "FileDescription", "LegalCopyright", "OriginalFilename", "InternalName"};

static void put_escaped(const char* s) {
  for (; *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (c == '\\') fputs("\\\\", stdout);
    else if (c == '\t') fputs("\\t", stdout);
    else if (c == '\r') fputs("\\r", stdout);
    else if (c == '\n') fputs("\\n", stdout);
    else putchar(c);
  }
}

static int version(const char* file) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) {
    printf("noversion\nerror=%lu\n", GetLastError());
    return 1;
  }
  void* block = malloc(size);
  if (!block || !GetFileVersionInfoA(file, 0, size, block)) {
    printf("noversion\nerror=%lu\n", GetLastError());
    free(block);
    return 1;
  }
  puts("ok");
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT len = 0;
  if (VerQueryValueA(block, "\\", (void**)&fixed, &len) && len >= sizeof *fixed) {
    printf("signature=%08lx\n", fixed->dwSignature);
    printf("file_version=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
           fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    printf("product_version=%lu.%lu.%lu.%lu\n", fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
           fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
  }
  WORD* translation = NULL;
  if (VerQueryValueA(block, "\\VarFileInfo\\Translation", (void**)&translation, &len) && len >= 4) {
    printf("translation=%04x%04x\n", translation[0], translation[1]);
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
      char path[128];
      char* text = NULL;
      snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], kKeys[i]);
      if (VerQueryValueA(block, path, (void**)&text, &len) && text) {
        printf("string.%s=", kKeys[i]);
        put_escaped(text);
        putchar('\n');
      }
    }
  }
  free(block);
  return 0;
}

/* The icon's size, and its centre pixel as RRGGBB read from its colour bitmap. */
static void describe(const char* which, HICON icon) {
  ICONINFO info;
  if (!GetIconInfo(icon, &info)) {
    printf("%s=noinfo\n", which);
    return;
  }
  BITMAP bm;
  if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bm, &bm)) {
    printf("%s_size=%ldx%ld\n", which, bm.bmWidth, bm.bmHeight);
    BITMAPINFO bi;
    memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight; /* top-down rows */
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    DWORD* pixels = malloc((size_t)bm.bmWidth * bm.bmHeight * 4);
    HDC dc = GetDC(NULL);
    if (pixels && dc && GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, pixels, &bi, DIB_RGB_COLORS) == bm.bmHeight) {
      DWORD px = pixels[(bm.bmHeight / 2) * bm.bmWidth + bm.bmWidth / 2];
      printf("%s_centre=%02lx%02lx%02lx\n", which, (px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
    }
    if (dc) ReleaseDC(NULL, dc);
    free(pixels);
  } else {
    printf("%s=nocolour\n", which);
  }
  /* GetIconInfo made both bitmaps; they are ours to delete. */
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

static BOOL CALLBACK first_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR out) {
  (void)module;
  (void)type;
  if (IS_INTRESOURCE(name)) {
    *(LPSTR*)out = name;
  } else {
    *(LPSTR*)out = _strdup(name);
  }
  return FALSE; /* the first is enough */
}

/* Each size from the first icon group, as LoadImageA picks it. */
static void load_sizes(const char* file) {
  HMODULE module = LoadLibraryExA(file, NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    printf("load=failed %lu\n", GetLastError());
    return;
  }
  LPSTR name = NULL;
  EnumResourceNamesA(module, (LPCSTR)RT_GROUP_ICON, first_name, (LONG_PTR)&name);
  static const int sizes[] = {16, 32, 48, 256};
  for (size_t i = 0; name && i < sizeof sizes / sizeof sizes[0]; ++i) {
    char which[16];
    snprintf(which, sizeof which, "load%d", sizes[i]);
    HICON h = (HICON)LoadImageA(module, name, IMAGE_ICON, sizes[i], sizes[i], LR_DEFAULTCOLOR);
    if (!h) {
      printf("%s=failed %lu\n", which, GetLastError());
      continue;
    }
    describe(which, h);
    DestroyIcon(h);
  }
  if (name && !IS_INTRESOURCE(name)) free(name);
  FreeLibrary(module);
}

static int icon(const char* file) {
  UINT groups = ExtractIconExA(file, -1, NULL, NULL, 0);
  if (groups == UINT_MAX) {
    printf("noicon\nerror=%lu\n", GetLastError());
    return 1;
  }
  HICON large = NULL, small = NULL;
  UINT got = ExtractIconExA(file, 0, &large, &small, 1);
  puts("ok");
  printf("groups=%u\nextracted=%u\n", groups, got == UINT_MAX ? 0 : got);
  printf("metrics=%dx%d,%dx%d\n", GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  if (large) {
    describe("large", large);
    DestroyIcon(large);
  }
  if (small) {
    describe("small", small);
    DestroyIcon(small);
  }
  load_sizes(file);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "version") == 0) return version(argv[2]);
  if (argc == 3 && strcmp(argv[1], "icon") == 0) return icon(argv[2]);
  puts("usage");
  return 2;
}
