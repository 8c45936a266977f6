/* The doubles' shared event log and configuration (see record.h). */
#include "record.h"

#include <stdio.h>
#include <string.h>

static void module_name(HMODULE self, char* path, DWORD size, char* base, DWORD baseSize) {
  DWORD n = GetModuleFileNameA(self, path, size);
  if (n == 0 || n >= size) path[0] = 0;
  const char* slash = strrchr(path, '\\');
  const char* name = slash ? slash + 1 : path;
  lstrcpynA(base, name, (int)baseSize);
  CharLowerA(base);
}

/* Appends `s` escaped to out (bounded); the second byte of a double-byte
   character of the ANSI code page is copied as it is. */
static size_t put_escaped(char* out, size_t pos, size_t size, const char* s) {
  for (; s && *s && pos + 3 < size; ++s) {
    char c = *s;
    const char* esc = NULL;
    if (IsDBCSLeadByte((BYTE)c) && s[1]) {
      out[pos++] = c;
      out[pos++] = *++s;
      continue;
    }
    if (c == '\\') esc = "\\\\";
    else if (c == '\t') esc = "\\t";
    else if (c == '\r') esc = "\\r";
    else if (c == '\n') esc = "\\n";
    if (esc) {
      out[pos++] = esc[0];
      out[pos++] = esc[1];
    } else {
      out[pos++] = c;
    }
  }
  out[pos] = 0;
  return pos;
}

static size_t put_raw(char* out, size_t pos, size_t size, const char* s) {
  for (; s && *s && pos + 1 < size; ++s) out[pos++] = *s;
  out[pos] = 0;
  return pos;
}

long dz_record(HMODULE self, const char* event, const char* extra) {
  char image[MAX_PATH], tool[MAX_PATH], cwd[MAX_PATH];
  module_name(self, image, sizeof image, tool, sizeof tool);
  if (!GetCurrentDirectoryA(sizeof cwd, cwd)) cwd[0] = 0;
  CreateDirectoryA(DZ_TEST_DIR, NULL);

  HANDLE mutex = CreateMutexA(NULL, FALSE, "Global\\dariza_test_record");
  if (mutex) WaitForSingleObject(mutex, 10000);

  long seq = 0;
  HANDLE f = CreateFileA(DZ_RECORD_LOG, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (f != INVALID_HANDLE_VALUE) {
    long lines = 0;
    char buf[4096];
    DWORD got;
    while (ReadFile(f, buf, sizeof buf, &got, NULL) && got > 0)
      for (DWORD i = 0; i < got; ++i) lines += buf[i] == '\n';
    seq = lines + 1;

    static char line[16384];
    size_t pos = (size_t)snprintf(line, sizeof line, "%ld\t", seq);
    pos = put_escaped(line, pos, sizeof line, tool);
    pos = put_raw(line, pos, sizeof line, "\t");
    pos = put_escaped(line, pos, sizeof line, image);
    pos = put_raw(line, pos, sizeof line, "\t");
    pos = put_escaped(line, pos, sizeof line, GetCommandLineA());
    pos = put_raw(line, pos, sizeof line, "\t");
    pos = put_escaped(line, pos, sizeof line, cwd);
    pos = put_raw(line, pos, sizeof line, "\t");
    pos = put_escaped(line, pos, sizeof line, event);
    pos = put_raw(line, pos, sizeof line, "\t");
    /* extra is already TAB-separated facts: keep its TABs as separators. */
    pos = put_raw(line, pos, sizeof line, extra);
    /* The process's id and creation time: processes started without waiting
       may record in another order than they were started; this tells the
       start order apart. */
    FILETIME created, exited, kernel, user, now;
    unsigned long long started = 0, at;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
      started = ((unsigned long long)created.dwHighDateTime << 32) | created.dwLowDateTime;
    GetSystemTimeAsFileTime(&now);
    at = ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
    char tail[128];
    snprintf(tail, sizeof tail, "%spid=%lu\tstarted=%llu\tat=%llu", (extra && *extra) ? "\t" : "",
             GetCurrentProcessId(), started, at);
    pos = put_raw(line, pos, sizeof line, tail);
    pos = put_raw(line, pos, sizeof line, "\r\n");

    DWORD written = 0;
    SetFilePointer(f, 0, NULL, FILE_END);
    if (!WriteFile(f, line, (DWORD)pos, &written, NULL) || written != pos) seq = 0;
    FlushFileBuffers(f);
    CloseHandle(f);
  }
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return seq;
}

static void section_of(HMODULE self, char* section, DWORD size) {
  char image[MAX_PATH];
  module_name(self, image, sizeof image, section, size);
  char* dot = strrchr(section, '.');
  if (dot) *dot = 0;
}

int dz_config_int(HMODULE self, const char* key, int fallback) {
  char section[MAX_PATH];
  section_of(self, section, sizeof section);
  return (int)GetPrivateProfileIntA(section, key, fallback, DZ_CONFIG_INI);
}

void dz_config_str(HMODULE self, const char* key, const char* fallback, char* out, DWORD size) {
  char section[MAX_PATH];
  section_of(self, section, sizeof section);
  GetPrivateProfileStringA(section, key, fallback, out, size, DZ_CONFIG_INI);
}

void dz_fact(char* buf, size_t size, const char* key, const char* value) {
  size_t pos = strlen(buf);
  if (pos > 0) pos = put_raw(buf, pos, size, "\t");
  pos = put_escaped(buf, pos, size, key);
  pos = put_raw(buf, pos, size, "=");
  put_escaped(buf, pos, size, value);
}

void dz_fact_int(char* buf, size_t size, const char* key, long value) {
  char num[32];
  snprintf(num, sizeof num, "%ld", value);
  dz_fact(buf, size, key, num);
}

const char* dz_service_state(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}
