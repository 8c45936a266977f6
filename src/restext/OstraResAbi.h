/* The resource library's entry points, as the installer calls them. Plain C,
   stdcall, exported by undecorated name. See docs/RESOURCE-LIBRARY.md. */
#ifndef OSTRA_RES_ABI_H
#define OSTRA_RES_ABI_H
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The caller's string list: GetResStrings calls `append` once per line of the
   resource text, in order, with the line (NUL-terminated, no CR LF). */
typedef struct OstraStringList {
  void* context;
  void(__stdcall* append)(void* context, const char* line);
} OstraStringList;

typedef int(__stdcall* OstraResInitFn)(void);
typedef int(__stdcall* OstraResFreeFn)(void);
/* Writes the value of `key` (NUL-terminated, at most 1023 characters) into the
   caller's 1024-byte buffer; returns its length, 0 when there is no such key. */
typedef int(__stdcall* GetResStringFn)(const char* key, char* buffer1024);
/* Appends every line of the text to the list; returns the line count. */
typedef int(__stdcall* GetResStringsFn)(OstraStringList* list);
/* Sets *bitmap to a new bitmap holding the image of that name (letter case
   ignored; the caller owns it and deletes it with DeleteObject), or leaves it
   untouched when there is no such image. */
typedef void(__stdcall* GetResImageFn)(const char* name, HBITMAP* bitmap);

#ifdef __cplusplus
}
#endif
#endif
