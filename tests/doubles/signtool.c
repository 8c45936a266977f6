/* Stands in for signtool.exe when dariza-pack.exe signs. Each run appends
   one line to DARIZA_SIGNTOOL_LOG: the verdict on the file it was given,
   then its arguments as the C runtime splits them, TAB-separated. The
   file (the last argument) must be the builder's own copy: in a folder
   "dariza-pack.*" right in the temporary folder, and holding what the step
   expects (for "sign" the unsigned package DARIZA_SIGNTOOL_UNSIGNED, for
   "timestamp" the signed copy DARIZA_SIGNTOOL_SIGNED; or the same of the
   resource library, DARIZA_SIGNTOOL_UNSIGNED_LIBRARY and
   DARIZA_SIGNTOOL_SIGNED_LIBRARY); otherwise it fails. "sign" and
   "timestamp" then work in place as signtool does, the file replaced by the
   prepared DARIZA_SIGNTOOL_SIGNED or DARIZA_SIGNTOOL_STAMPED (..._LIBRARY
   for the library; made by the test with osslsigncode from the same
   unsigned file).
   DARIZA_SIGNTOOL_FAIL lists (';'-separated) the steps that fail with
   signtool's message and exit code 1: "sign", "verify", or a timestamp
   authority's address. Test code only. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static char* utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
  char* s = (char*)malloc((size_t)n);
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL);
  return s;
}

static const wchar_t* env(const wchar_t* name) {
  static wchar_t buf[8][4096];
  static int next = 0;
  wchar_t* b = buf[next++ % 8];
  DWORD n = GetEnvironmentVariableW(name, b, 4096);
  return n > 0 && n < 4096 ? b : NULL;
}

/* The whole file, or NULL. */
static unsigned char* read_all(const wchar_t* path, DWORD* size) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return NULL;
  DWORD n = GetFileSize(h, NULL), got = 0;
  unsigned char* data = (unsigned char*)malloc(n ? n : 1);
  BOOL ok = ReadFile(h, data, n, &got, NULL) && got == n;
  CloseHandle(h);
  if (!ok) {
    free(data);
    return NULL;
  }
  *size = n;
  return data;
}

static BOOL same_content(const wchar_t* a, const wchar_t* b) {
  DWORD na = 0, nb = 0;
  unsigned char* da = read_all(a, &na);
  unsigned char* db = b ? read_all(b, &nb) : NULL;
  BOOL same = da && db && na == nb && memcmp(da, db, na) == 0;
  free(da);
  free(db);
  return same;
}

/* Writes `from`'s bytes through the existing file `path`, as signtool
   signs in place. */
static BOOL replace_in_place(const wchar_t* path, const wchar_t* from) {
  DWORD n = 0, put = 0;
  unsigned char* data = from ? read_all(from, &n) : NULL;
  if (!data) return FALSE;
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, TRUNCATE_EXISTING, 0, NULL);
  BOOL ok = h != INVALID_HANDLE_VALUE && WriteFile(h, data, n, &put, NULL) && put == n;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  free(data);
  return ok;
}

static void long_path(const wchar_t* in, wchar_t* out, DWORD size) {
  wchar_t full[MAX_PATH * 2];
  if (!GetFullPathNameW(in, MAX_PATH * 2, full, NULL)) lstrcpynW(full, in, MAX_PATH * 2);
  if (!GetLongPathNameW(full, out, size)) lstrcpynW(out, full, (int)size);
  size_t len = wcslen(out);
  while (len > 3 && out[len - 1] == L'\\') out[--len] = 0;
}

/* "ok" when `file` lies in a folder dariza-pack.* right in the temporary folder. */
static const char* in_private_copy(const wchar_t* file) {
  wchar_t path[MAX_PATH * 2], temp[MAX_PATH * 2], tempLong[MAX_PATH * 2];
  long_path(file, path, MAX_PATH * 2);
  if (!GetTempPathW(MAX_PATH * 2, temp)) return "no temporary folder";
  long_path(temp, tempLong, MAX_PATH * 2);
  wchar_t* name = wcsrchr(path, L'\\');
  if (!name) return "not a full path";
  *name = 0;
  wchar_t* folder = wcsrchr(path, L'\\');
  if (!folder || _wcsnicmp(folder + 1, L"dariza-pack.", 12) != 0) return "not in a dariza-pack.* folder";
  *folder = 0;
  if (_wcsicmp(path, tempLong) != 0) return "not in the temporary folder";
  return "ok";
}

static BOOL listed(const wchar_t* item) {
  const wchar_t* list = env(L"DARIZA_SIGNTOOL_FAIL");
  if (!list || !item) return FALSE;
  size_t n = wcslen(item);
  for (const wchar_t* p = list; *p;) {
    const wchar_t* end = wcschr(p, L';');
    size_t len = end ? (size_t)(end - p) : wcslen(p);
    if (len == n && wcsncmp(p, item, n) == 0) return TRUE;
    if (!end) break;
    p = end + 1;
  }
  return FALSE;
}

static void record(int argc, wchar_t** argv, const char* verdict) {
  const wchar_t* log = env(L"DARIZA_SIGNTOOL_LOG");
  if (!log) return;
  HANDLE h = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(h, verdict, (DWORD)strlen(verdict), &put, NULL);
  for (int i = 1; i < argc; ++i) {
    char* a = utf8(argv[i]);
    WriteFile(h, "\t", 1, &put, NULL);
    WriteFile(h, a, (DWORD)strlen(a), &put, NULL);
    free(a);
  }
  WriteFile(h, "\r\n", 2, &put, NULL);
  CloseHandle(h);
}

static int fail(const char* message) {
  printf("SignTool Error: %s\r\n", message);
  fflush(stdout);
  return 1;
}

int main(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 3) {
    record(argc, argv, "too few arguments");
    return fail("too few arguments");
  }
  const wchar_t* command = argv[1];
  const wchar_t* file = argv[argc - 1];
  const char* verdict = in_private_copy(file);
  /* The package, or its resource library, which is signed first. */
  const int library = strcmp(verdict, "ok") == 0 &&
                      ((wcscmp(command, L"sign") == 0 && same_content(file, env(L"DARIZA_SIGNTOOL_UNSIGNED_LIBRARY"))) ||
                       (wcscmp(command, L"timestamp") == 0 && same_content(file, env(L"DARIZA_SIGNTOOL_SIGNED_LIBRARY"))));
  if (strcmp(verdict, "ok") == 0 && !library) {
    if (wcscmp(command, L"sign") == 0 && !same_content(file, env(L"DARIZA_SIGNTOOL_UNSIGNED")))
      verdict = "not the unsigned package";
    if (wcscmp(command, L"timestamp") == 0 && !same_content(file, env(L"DARIZA_SIGNTOOL_SIGNED")))
      verdict = "not the signed package";
  }
  record(argc, argv, verdict);
  if (strcmp(verdict, "ok") != 0) return fail(verdict);

  if (wcscmp(command, L"sign") == 0) {
    if (listed(L"sign")) return fail("No certificates were found that met all the given criteria.");
    if (!replace_in_place(file, env(library ? L"DARIZA_SIGNTOOL_SIGNED_LIBRARY" : L"DARIZA_SIGNTOOL_SIGNED")))
      return fail("cannot write the file");
    printf("Done Adding Additional Store\r\nSuccessfully signed: %s\r\n", utf8(file));
    return 0;
  }
  if (wcscmp(command, L"timestamp") == 0) {
    const wchar_t* url = NULL;
    for (int i = 2; i + 1 < argc; ++i)
      if (wcscmp(argv[i], L"/tr") == 0) url = argv[i + 1];
    if (listed(url))
      return fail("The specified timestamp server either could not be reached or returned an invalid response.");
    if (!replace_in_place(file, env(library ? L"DARIZA_SIGNTOOL_STAMPED_LIBRARY" : L"DARIZA_SIGNTOOL_STAMPED")))
      return fail("cannot write the file");
    printf("Successfully timestamped: %s\r\n", utf8(file));
    return 0;
  }
  if (wcscmp(command, L"verify") == 0) {
    if (listed(L"verify"))
      return fail(
          "A certificate chain processed, but terminated in a root certificate which is not trusted by the trust "
          "provider.");
    printf("Successfully verified: %s\r\n", utf8(file));
    return 0;
  }
  return fail("unknown command");
}
