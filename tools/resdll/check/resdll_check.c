/* Development check of a resource library: loads it by path the way the
   installer does, calls the five entries and prints what they return, so a
   script can compare it with the text and images that were configured.

   The library and every bitmap it hands over are released on each way out.

   usage: resdll_check DLL [REQUEST]...
     k:KEY    GetResString of KEY: "key[KEY]=LENGTH:VALUE"
     lines    GetResStrings: "lines=COUNT" then one "line:TEXT" each
     i:NAME   GetResImage of NAME: "image[NAME]=none" or width, height, bits
              per pixel and the pixel bytes in hex */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "restext/OstraResAbi.h"

static void __stdcall PrintLine(void* context, const char* line) {
  (void)context;
  printf("line:%s\n", line);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: resdll_check DLL [k:KEY | lines | i:NAME]...\n");
    return 2;
  }
  HMODULE lib = LoadLibraryA(argv[1]);
  if (!lib) {
    printf("load failed: %lu\n", GetLastError());
    return 1;
  }
  OstraResInitFn init = (OstraResInitFn)(void*)GetProcAddress(lib, "OstraResInit");
  OstraResFreeFn release = (OstraResFreeFn)(void*)GetProcAddress(lib, "OstraResFree");
  GetResStringFn getString = (GetResStringFn)(void*)GetProcAddress(lib, "GetResString");
  GetResStringsFn getStrings = (GetResStringsFn)(void*)GetProcAddress(lib, "GetResStrings");
  GetResImageFn getImage = (GetResImageFn)(void*)GetProcAddress(lib, "GetResImage");
  if (!init || !release || !getString || !getStrings || !getImage) {
    printf("missing entry point\n");
    FreeLibrary(lib);
    return 1;
  }
  printf("init=%d\n", init());
  for (int i = 2; i < argc; ++i) {
    const char* req = argv[i];
    if (strncmp(req, "k:", 2) == 0) {
      char buf[1024];
      memset(buf, 'X', sizeof buf);
      int n = getString(req + 2, buf);
      printf("key[%s]=%d:%s\n", req + 2, n, buf);
    } else if (strcmp(req, "lines") == 0) {
      OstraStringList list = {NULL, PrintLine};
      int n = getStrings(&list);
      printf("lines=%d\n", n);
    } else if (strncmp(req, "i:", 2) == 0) {
      HBITMAP bmp = NULL;
      getImage(req + 2, &bmp);
      DIBSECTION ds;
      if (!bmp) {
        printf("image[%s]=none\n", req + 2);
      } else if (GetObjectA(bmp, sizeof ds, &ds) != sizeof ds) {
        printf("image[%s]=not a DIB section\n", req + 2);
      } else {
        const unsigned char* bits = (const unsigned char*)ds.dsBm.bmBits;
        size_t size = (size_t)ds.dsBm.bmWidthBytes * (size_t)ds.dsBm.bmHeight;
        printf("image[%s]=%ldx%ld bpp=%d bits=", req + 2, ds.dsBm.bmWidth, ds.dsBm.bmHeight, ds.dsBm.bmBitsPixel);
        for (size_t b = 0; b < size; ++b) printf("%02x", bits[b]);
        printf("\n");
      }
      if (bmp) DeleteObject(bmp);
    }
  }
  printf("free=%d\n", release());
  FreeLibrary(lib);
  return 0;
}
