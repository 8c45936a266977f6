/* Reads state inside a Wine prefix through the real Windows API and prints
   it as plain "key=value" lines for the test harness: registry values and
   keys (either registry view), services, shell links, access lists and
   owners, global atoms, file attributes, system folders, processes and
   windows. One command per run; the first line of output is the verdict
   word ("ok", or what was missing). Texts are escaped: \\ \t \r \n \0. */
#define COBJMACROS
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>

#include "record.h"

/* Texts are in the ANSI code page: the second byte of a double-byte
   character (0x5C, say) is written as it is, never escaped. */
static void put_escaped(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)s[i];
    if (IsDBCSLeadByte(c) && i + 1 < n) {
      putchar(c);
      putchar((unsigned char)s[++i]);
    } else if (c == '\\') fputs("\\\\", stdout);
    else if (c == '\t') fputs("\\t", stdout);
    else if (c == '\r') fputs("\\r", stdout);
    else if (c == '\n') fputs("\\n", stdout);
    else if (c == 0) fputs("\\0", stdout);
    else putchar(c);
  }
}

static void kv(const char* key, const char* value) {
  printf("%s=", key);
  put_escaped(value, strlen(value));
  putchar('\n');
}

static void kv_num(const char* key, unsigned long value) { printf("%s=%lu\n", key, value); }

/* "HKLM\SOFTWARE\x" -> root and subkey. */
static HKEY split_root(const char* path, const char** sub) {
  static const struct { const char* name; HKEY root; } roots[] = {
      {"HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKCU", HKEY_CURRENT_USER},  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKCR", HKEY_CLASSES_ROOT},  {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {"HKU", HKEY_USERS},          {"HKEY_USERS", HKEY_USERS}};
  for (size_t i = 0; i < sizeof roots / sizeof roots[0]; ++i) {
    size_t n = strlen(roots[i].name);
    if (_strnicmp(path, roots[i].name, n) == 0 && (path[n] == '\\' || path[n] == 0)) {
      *sub = path[n] ? path + n + 1 : "";
      return roots[i].root;
    }
  }
  return NULL;
}

static REGSAM view_flag(const char* view) { return strcmp(view, "64") == 0 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

static int open_key(const char* view, const char* path, REGSAM access, HKEY* out) {
  const char* sub;
  HKEY root = split_root(path, &sub);
  if (!root) {
    puts("badroot");
    return 0;
  }
  LONG r = RegOpenKeyExA(root, sub, 0, access | view_flag(view), out);
  if (r != ERROR_SUCCESS) {
    puts("nokey");
    return 0;
  }
  return 1;
}

static void print_value_data(DWORD type, const BYTE* data, DWORD size) {
  printf("type=%lu\ndata=", type);
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    DWORD n = size;
    while (n > 0 && data[n - 1] == 0) --n;
    put_escaped((const char*)data, n);
  } else if (type == REG_MULTI_SZ) {
    put_escaped((const char*)data, size);
  } else if (type == REG_DWORD && size >= 4) {
    printf("%lu", (unsigned long)(data[0] | data[1] << 8 | data[2] << 16 | (DWORD)data[3] << 24));
  } else {
    for (DWORD i = 0; i < size; ++i) printf("%02x", data[i]);
  }
  putchar('\n');
}

static int cmd_regget(const char* view, const char* path, const char* name) {
  HKEY k;
  if (!open_key(view, path, KEY_READ, &k)) return 0;
  static BYTE data[65536];
  DWORD type = 0, size = sizeof data;
  LONG r = RegQueryValueExA(k, *name ? name : NULL, NULL, &type, data, &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS) {
    puts("novalue");
    return 0;
  }
  puts("ok");
  print_value_data(type, data, size);
  return 0;
}

static int cmd_regkeys(const char* view, const char* path) {
  HKEY k;
  if (!open_key(view, path, KEY_READ, &k)) return 0;
  puts("ok");
  char name[512];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name;
    if (RegEnumKeyExA(k, i, name, &n, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    kv("key", name);
  }
  RegCloseKey(k);
  return 0;
}

static int cmd_regvalues(const char* view, const char* path) {
  HKEY k;
  if (!open_key(view, path, KEY_READ, &k)) return 0;
  puts("ok");
  static BYTE data[65536];
  char name[512];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name, size = sizeof data, type = 0;
    if (RegEnumValueA(k, i, name, &n, NULL, &type, data, &size) != ERROR_SUCCESS) break;
    kv("name", name);
    print_value_data(type, data, size);
  }
  RegCloseKey(k);
  return 0;
}

static int cmd_regset(const char* view, const char* path, const char* name, const char* type, const char* data) {
  const char* sub;
  HKEY root = split_root(path, &sub);
  HKEY k;
  if (!root || RegCreateKeyExA(root, sub, 0, NULL, 0, KEY_ALL_ACCESS | view_flag(view), NULL, &k, NULL)) {
    puts("error");
    return 1;
  }
  LONG r;
  if (_stricmp(type, "dword") == 0) {
    DWORD v = (DWORD)strtoul(data, NULL, 0);
    r = RegSetValueExA(k, *name ? name : NULL, 0, REG_DWORD, (const BYTE*)&v, 4);
  } else if (_stricmp(type, "sz_bytes") == 0) {
    /* REG_SZ data exactly as given, "\0" standing for a zero byte and no
       zero added: a text stored without its terminating zero, or with more
       after one, as other programs may leave it. */
    char buf[1024];
    DWORD n = 0;
    for (const char* s = data; *s && n < sizeof buf; ++s) {
      if (s[0] == '\\' && s[1] == '0') {
        buf[n++] = 0;
        ++s;
      } else {
        buf[n++] = *s;
      }
    }
    r = RegSetValueExA(k, *name ? name : NULL, 0, REG_SZ, (const BYTE*)buf, n);
  } else {
    DWORD t = _stricmp(type, "expand_sz") == 0 ? REG_EXPAND_SZ : REG_SZ;
    r = RegSetValueExA(k, *name ? name : NULL, 0, t, (const BYTE*)data, (DWORD)strlen(data) + 1);
  }
  RegCloseKey(k);
  puts(r == ERROR_SUCCESS ? "ok" : "error");
  return r != ERROR_SUCCESS;
}

/* A key made as a symbolic link to `target`, an NT registry path such as
   "\\Registry\\Machine\\Software\\Elsewhere", or, with `target` "volatile",
   an ordinary key that lives only until the registry is unloaded. A link
   whose target cannot be had is a key that no program can open or create
   under Wine, which enforces no access list. */
static int cmd_regspecial(const char* view, const char* path, const char* target) {
  const char* sub;
  HKEY root = split_root(path, &sub);
  HKEY k;
  const int isVolatile = strcmp(target, "volatile") == 0;
  const DWORD options = isVolatile ? REG_OPTION_VOLATILE : REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE;
  if (!root || RegCreateKeyExA(root, sub, 0, NULL, options, KEY_ALL_ACCESS | view_flag(view), NULL, &k, NULL)) {
    puts("error");
    return 1;
  }
  LONG r = ERROR_SUCCESS;
  if (!isVolatile) {
    WCHAR wide[512];
    const int n = MultiByteToWideChar(CP_ACP, 0, target, -1, wide, 512);
    r = RegSetValueExW(k, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE*)wide, (DWORD)(n - 1) * sizeof(WCHAR));
  }
  RegCloseKey(k);
  puts(r == ERROR_SUCCESS ? "ok" : "error");
  return r != ERROR_SUCCESS;
}

/* Renames a file as another program would: "ok", or "error=N" with the
   Windows error (32: another program holds it without delete sharing). */
static int cmd_movefile(const char* from, const char* to) {
  if (MoveFileExA(from, to, 0)) {
    puts("ok");
    return 0;
  }
  printf("error=%lu\n", GetLastError());
  return 1;
}

static int cmd_regdel(const char* view, const char* path, const char* name) {
  const char* sub;
  HKEY root = split_root(path, &sub);
  if (!root) {
    puts("badroot");
    return 1;
  }
  LONG r;
  if (name) {
    HKEY k;
    r = RegOpenKeyExA(root, sub, 0, KEY_ALL_ACCESS | view_flag(view), &k);
    if (r == ERROR_SUCCESS) {
      r = RegDeleteValueA(k, *name ? name : NULL);
      RegCloseKey(k);
    }
  } else {
    HKEY k;
    r = RegOpenKeyExA(root, sub, 0, KEY_ALL_ACCESS | view_flag(view), &k);
    if (r == ERROR_SUCCESS) {
      RegDeleteTreeA(k, NULL);
      RegCloseKey(k);
      r = RegDeleteKeyExA(root, sub, view_flag(view), 0);
    }
  }
  puts(r == ERROR_SUCCESS ? "ok" : "error");
  return r != ERROR_SUCCESS;
}

static int cmd_service(const char* name) {
  SC_HANDLE scm = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
  SC_HANDLE svc = scm ? OpenServiceA(scm, name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS) : NULL;
  if (!svc) {
    puts("noservice");
    if (scm) CloseServiceHandle(scm);
    return 0;
  }
  static BYTE buf[8192];
  QUERY_SERVICE_CONFIGA* cfg = (QUERY_SERVICE_CONFIGA*)buf;
  DWORD need = 0;
  if (!QueryServiceConfigA(svc, cfg, sizeof buf, &need)) {
    printf("error=%lu\n", GetLastError());
  } else {
    puts("ok");
    kv_num("type", cfg->dwServiceType);
    kv_num("start", cfg->dwStartType);
    kv_num("error", cfg->dwErrorControl);
    kv("group", cfg->lpLoadOrderGroup ? cfg->lpLoadOrderGroup : "");
    kv("image", cfg->lpBinaryPathName ? cfg->lpBinaryPathName : "");
    kv("display", cfg->lpDisplayName ? cfg->lpDisplayName : "");
    SERVICE_STATUS st;
    if (QueryServiceStatus(svc, &st)) kv("state", dz_service_state(st.dwCurrentState));
  }
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return 0;
}

/* Sends a control code, as the installer does (SERVICE_USER_DEFINED_CONTROL
   access for codes 128-255, stop access for 1); prints the result and the
   state the call reported. */
static int cmd_control(const char* name, const char* codeText) {
  DWORD code = (DWORD)strtoul(codeText, NULL, 0);
  DWORD access = code >= 128 ? SERVICE_USER_DEFINED_CONTROL : SERVICE_STOP | SERVICE_QUERY_STATUS;
  SC_HANDLE scm = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
  SC_HANDLE svc = scm ? OpenServiceA(scm, name, access) : NULL;
  if (!svc) {
    puts("noservice");
    if (scm) CloseServiceHandle(scm);
    return 0;
  }
  SERVICE_STATUS st;
  memset(&st, 0, sizeof st);
  BOOL ok = ControlService(svc, code, &st);
  puts("ok");
  kv_num("result", ok);
  kv_num("error", ok ? 0 : GetLastError());
  kv("state", dz_service_state(st.dwCurrentState));
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return 0;
}

static int cmd_link(const char* path) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    puts("nolink");
    return 0;
  }
  CoInitialize(NULL);
  IShellLinkA* link = NULL;
  IPersistFile* pf = NULL;
  int ok = 0;
  if (SUCCEEDED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkA, (void**)&link)) &&
      SUCCEEDED(IShellLinkA_QueryInterface(link, &IID_IPersistFile, (void**)&pf))) {
    WCHAR wpath[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path, -1, wpath, MAX_PATH);
    if (SUCCEEDED(IPersistFile_Load(pf, wpath, STGM_READ))) {
      char target[MAX_PATH] = "", args[1024] = "", icon[MAX_PATH] = "", dir[MAX_PATH] = "";
      int iconIndex = 0;
      IShellLinkA_GetPath(link, target, sizeof target, NULL, SLGP_RAWPATH);
      IShellLinkA_GetArguments(link, args, sizeof args);
      IShellLinkA_GetIconLocation(link, icon, sizeof icon, &iconIndex);
      IShellLinkA_GetWorkingDirectory(link, dir, sizeof dir);
      puts("ok");
      kv("path", target);
      kv("args", args);
      printf("icon=%d\n", iconIndex);
      kv("iconpath", icon);
      kv("workdir", dir);
      ok = 1;
    }
  }
  if (!ok) puts("badlink");
  if (pf) IPersistFile_Release(pf);
  if (link) IShellLinkA_Release(link);
  CoUninitialize();
  return 0;
}

static void sid_names(PSID sid, char* name, DWORD nameSize, char* sidText, DWORD sidSize) {
  char account[256], domain[256];
  DWORD an = sizeof account, dn = sizeof domain;
  SID_NAME_USE use;
  char* s = NULL;
  sidText[0] = 0;
  if (ConvertSidToStringSidA(sid, &s)) {
    lstrcpynA(sidText, s, (int)sidSize);
    LocalFree(s);
  }
  if (LookupAccountSidA(NULL, sid, account, &an, domain, &dn, &use)) {
    if (domain[0]) snprintf(name, nameSize, "%s\\%s", domain, account);
    else lstrcpynA(name, account, (int)nameSize);
  } else {
    lstrcpynA(name, sidText, (int)nameSize);
  }
}

/* Security information of a file (by name) or of a registry key opened in
   the asked view ("key": 32-bit view, "key64": 64-bit view; path "HKLM\..."). */
static DWORD get_security(const char* kind, const char* path, SECURITY_INFORMATION what, PSID* owner, PACL* dacl,
                          PSECURITY_DESCRIPTOR* sd) {
  if (strcmp(kind, "key") == 0 || strcmp(kind, "key64") == 0) {
    const char* sub;
    HKEY root = split_root(path, &sub), k;
    if (!root) return ERROR_INVALID_PARAMETER;
    LONG r = RegOpenKeyExA(root, sub, 0, READ_CONTROL | view_flag(strcmp(kind, "key64") == 0 ? "64" : "32"), &k);
    if (r != ERROR_SUCCESS) return (DWORD)r;
    DWORD e = GetSecurityInfo(k, SE_REGISTRY_KEY, what, owner, NULL, dacl, NULL, sd);
    RegCloseKey(k);
    return e;
  }
  return GetNamedSecurityInfoA(path, SE_FILE_OBJECT, what, owner, NULL, dacl, NULL, sd);
}

static int cmd_acl(const char* kind, const char* path) {
  PACL dacl = NULL;
  PSECURITY_DESCRIPTOR sd = NULL;
  DWORD r = get_security(kind, path, DACL_SECURITY_INFORMATION, NULL, &dacl, &sd);
  if (r != ERROR_SUCCESS) {
    printf("error=%lu\n", r);
    return 0;
  }
  if (!dacl) {
    puts("nulldacl");
  } else {
    puts("ok");
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* h;
      if (!GetAce(dacl, i, (void**)&h)) continue;
      if (h->AceType != ACCESS_ALLOWED_ACE_TYPE && h->AceType != ACCESS_DENIED_ACE_TYPE) {
        printf("ace=%u\ttrustee=\tmask=0\tflags=%u\tsid=\n", h->AceType, h->AceFlags);
        continue;
      }
      ACCESS_ALLOWED_ACE* a = (ACCESS_ALLOWED_ACE*)h;
      char name[600], sidText[200];
      sid_names(&a->SidStart, name, sizeof name, sidText, sizeof sidText);
      printf("ace=%s\ttrustee=", h->AceType == ACCESS_ALLOWED_ACE_TYPE ? "allow" : "deny");
      put_escaped(name, strlen(name));
      printf("\tmask=0x%08lx\tflags=0x%02x\tsid=%s\n", a->Mask, h->AceFlags, sidText);
    }
  }
  LocalFree(sd);
  return 0;
}

static int cmd_owner(const char* kind, const char* path) {
  PSID owner = NULL;
  PSECURITY_DESCRIPTOR sd = NULL;
  DWORD r = get_security(kind, path, OWNER_SECURITY_INFORMATION, &owner, NULL, &sd);
  if (r != ERROR_SUCCESS || !owner) {
    printf("error=%lu\n", r);
    return 0;
  }
  char name[600], sidText[200];
  sid_names(owner, name, sizeof name, sidText, sizeof sidText);
  puts("ok");
  kv("owner", name);
  kv("sid", sidText);
  LocalFree(sd);
  return 0;
}

static int cmd_sysinfo(void) {
  char buf[MAX_PATH];
  puts("ok");
  GetWindowsDirectoryA(buf, sizeof buf);
  kv("windows", buf);
  GetSystemDirectoryA(buf, sizeof buf);
  kv("system", buf);
  static const struct { const char* key; int csidl; } folders[] = {
      {"programfiles", CSIDL_PROGRAM_FILES}, {"commonprograms", CSIDL_COMMON_PROGRAMS},
      {"commondesktop", CSIDL_COMMON_DESKTOPDIRECTORY}, {"commonappdata", CSIDL_COMMON_APPDATA}};
  for (size_t i = 0; i < sizeof folders / sizeof folders[0]; ++i)
    if (SHGetSpecialFolderPathA(NULL, buf, folders[i].csidl, FALSE)) kv(folders[i].key, buf);
  BOOL wow = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow);
  kv_num("wow64", wow);
  OSVERSIONINFOA v;
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(&v);
  kv_num("major", v.dwMajorVersion);
  kv_num("minor", v.dwMinorVersion);
  kv_num("acp", GetACP());
  return 0;
}

/* GetCPInfo of one code page: its largest character and its lead byte
   ranges ("81-9F E0-FC"). */
static int cmd_cpinfo(const char* page) {
  CPINFO ci;
  if (!GetCPInfo((UINT)atoi(page), &ci)) {
    puts("nopage");
    return 1;
  }
  puts("ok");
  kv_num("max", ci.MaxCharSize);
  printf("lead=");
  for (int i = 0; i + 1 < MAX_LEADBYTES && ci.LeadByte[i]; i += 2)
    printf("%s%02X-%02X", i ? " " : "", ci.LeadByte[i], ci.LeadByte[i + 1]);
  putchar('\n');
  return 0;
}

static int cmd_procs(void) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) {
    puts("error");
    return 1;
  }
  puts("ok");
  PROCESSENTRY32 pe;
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32First(snap, &pe); more; more = Process32Next(snap, &pe)) {
    printf("proc=");
    put_escaped(pe.szExeFile, strlen(pe.szExeFile));
    printf("\tpid=%lu\n", pe.th32ProcessID);
  }
  CloseHandle(snap);
  return 0;
}

/* Reads a file as another program does while its writer still holds it:
   opened for reading, sharing reading and writing; prints its bytes in hex,
   or the error of the open. */
static int cmd_read(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  unsigned char buf[4096];
  DWORD got;
  if (h == INVALID_HANDLE_VALUE) {
    printf("error\nerror=%lu\n", (unsigned long)GetLastError());
    return 0;
  }
  puts("ok");
  fputs("hex=", stdout);
  while (ReadFile(h, buf, sizeof buf, &got, NULL) && got)
    for (DWORD i = 0; i < got; ++i) printf("%02x", buf[i]);
  putchar('\n');
  CloseHandle(h);
  return 0;
}

static void usage(void) {
  fputs("usage: probe regget VIEW KEY NAME | regkeys VIEW KEY | regvalues VIEW KEY |\n"
        "  regset VIEW KEY NAME TYPE DATA | regspecial VIEW KEY TARGET|volatile |\n"
        "  regdel VIEW KEY [NAME] | movefile FROM TO | service NAME |\n"
        "  control NAME CODE |\n"
        "  link PATH | acl KIND PATH | owner KIND PATH | atom NAME | attr PATH |\n"
        "  sysinfo | procs | window CLASS | cpinfo CODEPAGE | read PATH   (VIEW 32|64, KIND file|key|key64)\n",
        stderr);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const char* c = argv[1];
  int r = 2;
  if (strcmp(c, "regget") == 0 && argc == 5) r = cmd_regget(argv[2], argv[3], argv[4]);
  else if (strcmp(c, "cpinfo") == 0 && argc == 3) r = cmd_cpinfo(argv[2]);
  else if (strcmp(c, "regkeys") == 0 && argc == 4) r = cmd_regkeys(argv[2], argv[3]);
  else if (strcmp(c, "regvalues") == 0 && argc == 4) r = cmd_regvalues(argv[2], argv[3]);
  else if (strcmp(c, "regset") == 0 && argc == 7) r = cmd_regset(argv[2], argv[3], argv[4], argv[5], argv[6]);
  else if (strcmp(c, "movefile") == 0 && argc == 4) r = cmd_movefile(argv[2], argv[3]);
  else if (strcmp(c, "regspecial") == 0 && argc == 5) r = cmd_regspecial(argv[2], argv[3], argv[4]);
  else if (strcmp(c, "regdel") == 0 && (argc == 4 || argc == 5)) r = cmd_regdel(argv[2], argv[3], argc == 5 ? argv[4] : NULL);
  else if (strcmp(c, "service") == 0 && argc == 3) r = cmd_service(argv[2]);
  else if (strcmp(c, "control") == 0 && argc == 4) r = cmd_control(argv[2], argv[3]);
  else if (strcmp(c, "link") == 0 && argc == 3) r = cmd_link(argv[2]);
  else if (strcmp(c, "acl") == 0 && argc == 4) r = cmd_acl(argv[2], argv[3]);
  else if (strcmp(c, "owner") == 0 && argc == 4) r = cmd_owner(argv[2], argv[3]);
  else if (strcmp(c, "atom") == 0 && argc == 3) {
    puts("ok");
    kv_num("atom", GlobalFindAtomA(argv[2]) != 0);
    r = 0;
  } else if (strcmp(c, "attr") == 0 && argc == 3) {
    DWORD a = GetFileAttributesA(argv[2]);
    if (a == INVALID_FILE_ATTRIBUTES) puts("nofile");
    else {
      puts("ok");
      kv_num("attr", a);
    }
    r = 0;
  } else if (strcmp(c, "read") == 0 && argc == 3) r = cmd_read(argv[2]);
  else if (strcmp(c, "sysinfo") == 0) r = cmd_sysinfo();
  else if (strcmp(c, "procs") == 0) r = cmd_procs();
  else if (strcmp(c, "window") == 0 && argc == 3) {
    HWND w = FindWindowA(argv[2], NULL);
    if (!w) puts("nowindow");
    else {
      puts("ok");
      kv_num("hwnd", (unsigned long)(UINT_PTR)w);
    }
    r = 0;
  } else usage();
  fflush(stdout);
  return r;
}
