/* The wizard's driver: finds the window of class "dariza_Setup" and works
   it by component name, the way a user or an accessibility tool would:
   clicks buttons, types into edits character by character (WM_CHAR, so the
   edit's length limit applies), reads captions, states and the progress
   bar, and answers the message boxes of the wizard's process (class
   "#32770"). Components are found by the window property "dariza.name"
   (a global atom holding the name); "@form" names the wizard window itself.

   Commands come one per line on stdin, or one per argument. Each prints one
   line: "ok [result]" or "error <reason>"; texts are escaped (\\ \t \r \n).
   Waits take an optional time limit in milliseconds (default 10000).

     window [ms]          wait for the visible wizard window; its caption
     wwindow [ms]         the same, the caption as UTF-16 in hex (4 digits a unit)
     exists               1 when the wizard window exists (shown or not)
     gone [ms]            wait until the wizard window is gone
     page                 index of the page shown
     waitpage N [ms]      wait until page N is shown and the wizard is idle
     shown N [ms]         wait until page N is shown, busy or not (the
                          installing page runs inside the click that showed it)
     sync [ms]            wait until the wizard is idle: no event handler of
                          its window runs (the form's "dariza.busy" is 0)
     keystate VK          1 when the wizard's thread has taken in a key down of
                          the virtual key VK (decimal) and not yet its key
                          up, else 0: the key state the thread's own
                          messages left, shared with the driver through
                          AttachThreadInput (the first keystate attaches, for
                          the rest of the driver's life)
     painted [ms]         wait until no window of the wizard or of its message
                          box has a part left to paint, then until its thread
                          has answered once more (it went back to its message
                          loop after the paint); a running handler (a box
                          shown from it) does not stop it
     caption NAME         window text (caption, edit text; empty for containers,
                          pictures, bevels and shapes)
     wcaption NAME        the same as UTF-16 in hex, whatever the system's page
     visible NAME         1 or 0 (the control and its parents shown)
     enabled NAME         1 or 0
     checked NAME         1 or 0
     progress NAME        "<position> <maximum>"
     rect NAME            "<left> <top> <width> <height>" in the parent
     origin NAME          "<x> <y>": the client area's top-left on the screen
     client NAME          "<width> <height>" of the client area
     textsize NAME [wrap] "<width> <height>" of the window text as drawn with the
                          control's own font (its "dariza.font": a font of
                          another process cannot be read), one line, or with
                          "wrap" broken at blanks within the client width; a
                          "&" is a mnemonic's mark, as the controls draw it
     dpi                  the screen's dots per inch (LOGPIXELSY)
     dpichange N          tell the wizard window that it now stands on a
                          monitor of N dots per inch (WM_DPICHANGED), with the
                          window rectangle the system would suggest: same
                          top-left corner, client area scaled by N / its
                          present resolution; "ok" once it was handled
     length NAME          length of the text
     selection NAME       "<start> <end>" of an edit's selection (EM_GETSEL)
     focus                the component that has the keyboard focus: its
                          name, "@form", "-" for none in the wizard's
                          thread, or "?<class>" for a window of no component
                          (a message box's button)
     windows              every window under the form in window order, depth
                          first (GW_CHILD, GW_HWNDNEXT), one record each
                          (ended by \x1e, fields parted by \x1f, since texts
                          may hold line breaks and tabs): depth, component
                          (empty for none), class, shown (1/0), window text
                          (WM_GETTEXT; "*" for a password edit), and the role
                          (a number) and name ("" for none) that oleacc's
                          accessible object for the window's client area
                          gives (AccessibleObjectFromWindow, OBJID_CLIENT)
     click NAME           press a button (refused when disabled or hidden):
                          "done" when its handler has finished, "pending"
                          once it has started and still runs (a box it
                          opened waits, or the installation runs)
     type NAME TEXT       send TEXT as characters; the text's length after
     clear NAME           select all and clear
     close [ms]           the window's Close command (as Alt+F4): "done" when
                          it was handled, "pending" while a box it opened waits
     box [ms]             wait for a message box; "<caption>\t<text>"
     nobox                ok when no message box is shown now
     press yes|no|ok [ms] press that button of the message box shown
     ping [ms]            send the wizard window a message (WM_NULL) and wait
                          for its answer: "<milliseconds it took>", or an
                          error when none came within the limit (a window
                          that does not answer for 5 s is "not responding")
     endsession [ms]      wait until this program's own top-level window was
                          told that the session ends (a restart request)
     sleep MS
     quit
*/
#define COBJMACROS
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define NAME_PROP "dariza.name"
#define PAGE_PROP "dariza.page"
#define DEFAULT_WAIT 10000

static volatile LONG end_session_seen;

/* The second byte of a double-byte character is written as it is. */
static void put_escaped(const char* s) {
  for (; *s; ++s) {
    if (IsDBCSLeadByte((BYTE)*s) && s[1]) {
      fputc(*s, stdout);
      fputc(*++s, stdout);
      continue;
    }
    switch (*s) {
      case '\\': fputs("\\\\", stdout); break;
      case '\t': fputs("\\t", stdout); break;
      case '\r': fputs("\\r", stdout); break;
      case '\n': fputs("\\n", stdout); break;
      default: fputc(*s, stdout);
    }
  }
}

static void reply(const char* status, const char* text) {
  fputs(status, stdout);
  if (text) {
    fputc(' ', stdout);
    put_escaped(text);
  }
  fputc('\n', stdout);
  fflush(stdout);
}

static HWND form_window(void) { return FindWindowA("dariza_Setup", NULL); }

struct find_ctx {
  const char* name;
  HWND found;
  int page;
};

static BOOL CALLBACK find_named(HWND h, LPARAM lp) {
  struct find_ctx* ctx = (struct find_ctx*)lp;
  ATOM a = (ATOM)(ULONG_PTR)GetPropA(h, NAME_PROP);
  char name[256];
  if (a && GlobalGetAtomNameA(a, name, sizeof name) && lstrcmpiA(name, ctx->name) == 0) {
    ctx->found = h;
    return FALSE;
  }
  return TRUE;
}

static HWND find_component(const char* name) {
  HWND form = form_window();
  struct find_ctx ctx = {name, NULL, -1};
  if (!form) return NULL;
  if (lstrcmpiA(name, "@form") == 0) return form;
  EnumChildWindows(form, find_named, (LPARAM)&ctx);
  return ctx.found;
}

static BOOL CALLBACK find_page(HWND h, LPARAM lp) {
  struct find_ctx* ctx = (struct find_ctx*)lp;
  ULONG_PTR idx = (ULONG_PTR)GetPropA(h, PAGE_PROP);
  if (idx && IsWindowVisible(h)) {
    ctx->page = (int)idx - 1;
    return FALSE;
  }
  return TRUE;
}

static int current_page(void) {
  HWND form = form_window();
  struct find_ctx ctx = {NULL, NULL, -1};
  if (form) EnumChildWindows(form, find_page, (LPARAM)&ctx);
  return ctx.page;
}

static BOOL CALLBACK find_box(HWND h, LPARAM lp) {
  HWND* out = (HWND*)lp;
  char cls[64];
  DWORD pid = 0, formPid = 0;
  HWND form = form_window();
  if (!IsWindowVisible(h) || !GetClassNameA(h, cls, sizeof cls) || strcmp(cls, "#32770") != 0) return TRUE;
  GetWindowThreadProcessId(h, &pid);
  if (form) GetWindowThreadProcessId(form, &formPid);
  if (form && pid != formPid) return TRUE;
  *out = h;
  return FALSE;
}

static HWND current_box(void) {
  HWND box = NULL;
  EnumWindows(find_box, (LPARAM)&box);
  return box;
}

static LRESULT send(HWND h, UINT msg, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(h, msg, w, l, SMTO_NORMAL, 5000, &result);
  return (LRESULT)result;
}

/* WM_GETTEXT itself: GetWindowText of another process's window reads only
   the caption the system keeps, which an edit control does not use. */
static void window_text(HWND h, char* buf, int size) {
  buf[0] = 0;
  send(h, WM_GETTEXT, (WPARAM)size, (LPARAM)buf);
  buf[size - 1] = 0;
}

/* The same text as UTF-16, four hex digits a unit: what the window holds,
   whatever the system's ANSI code page can show of it. */
static void window_text_wide(HWND h, char* buf, int size) {
  WCHAR wide[2048];
  DWORD_PTR result = 0;
  int i, o = 0;
  wide[0] = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, 2048, (LPARAM)wide, SMTO_NORMAL, 5000, &result);
  wide[2047] = 0;
  for (i = 0; wide[i] && o + 5 < size; ++i) o += sprintf(buf + o, "%04X", (unsigned)wide[i]);
  buf[o] = 0;
}

/* Waits up to `ms` for `cond` to hold. */
static int wait_for(int (*cond)(void*), void* arg, int ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (cond(arg)) return 1;
    if ((int)(GetTickCount() - start) >= ms) return 0;
    Sleep(50);
  }
}

static int cond_window(void* arg) { (void)arg; HWND f = form_window(); return f && IsWindowVisible(f); }
static int cond_gone(void* arg) { (void)arg; return form_window() == NULL; }
static int cond_page(void* arg) { return current_page() == *(int*)arg; }
static int cond_box(void* arg) { (void)arg; return current_box() != NULL; }
static int cond_no_box(void* arg) { return !IsWindow(*(HWND*)arg) || !IsWindowVisible(*(HWND*)arg); }
static int cond_end_session(void* arg) { (void)arg; return end_session_seen != 0; }

static LRESULT CALLBACK watch_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_QUERYENDSESSION) return TRUE;
  if (m == WM_ENDSESSION) {
    if (w) {
      HANDLE f;
      InterlockedExchange(&end_session_seen, 1);
      /* Also on disk: the session's end may take this program with it. */
      f = CreateFileA("C:\\dariza-test\\endsession.log", FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, NULL);
      if (f != INVALID_HANDLE_VALUE) {
        DWORD n;
        WriteFile(f, "endsession\r\n", 12, &n, NULL);
        CloseHandle(f);
      }
    }
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

/* A hidden top-level window on its own thread, so a session-end message is
   answered even while the main thread waits for input. */
static DWORD WINAPI watch_thread(LPVOID arg) {
  WNDCLASSA wc;
  MSG msg;
  (void)arg;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = watch_proc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "dariza_DriverWatch";
  RegisterClassA(&wc);
  CreateWindowExA(0, wc.lpszClassName, "wizdriver", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL, wc.hInstance, NULL);
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

static int wait_arg(const char* s) { return s && *s ? atoi(s) : DEFAULT_WAIT; }

static void component_name(HWND h, char* out, int size) {
  ATOM a = (ATOM)(ULONG_PTR)GetPropA(h, NAME_PROP);
  out[0] = 0;
  if (!a || !GlobalGetAtomNameA(a, out, size)) out[0] = 0;
}

/* The accessible role and name of the window's client area, as a screen
   reader gets them; the name is "" when there is none. */
static void accessible(HWND h, long* role, char* name, int size) {
  IAccessible* acc = NULL;
  VARIANT self, r;
  BSTR bname = NULL;
  *role = -1;
  name[0] = 0;
  if (FAILED(AccessibleObjectFromWindow(h, (DWORD)OBJID_CLIENT, &IID_IAccessible, (void**)&acc)) || !acc) return;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VariantInit(&r);
  if (SUCCEEDED(IAccessible_get_accRole(acc, self, &r)) && r.vt == VT_I4) *role = r.lVal;
  if (IAccessible_get_accName(acc, self, &bname) == S_OK && bname) {
    WideCharToMultiByte(CP_ACP, 0, bname, -1, name, size, NULL, NULL);
    name[size - 1] = 0;
  }
  if (bname) SysFreeString(bname);
  IAccessible_Release(acc);
}

static void append(char* buf, size_t size, const char* s) { strncat(buf, s, size - strlen(buf) - 1); }

static void list_windows(HWND parent, int depth, char* buf, size_t size) {
  HWND h;
  for (h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    char line[2048], comp[256], cls[64], text[512], name[512];
    long role;
    component_name(h, comp, sizeof comp);
    if (!GetClassNameA(h, cls, sizeof cls)) cls[0] = 0;
    if (GetWindowLongA(h, GWL_STYLE) & ES_PASSWORD && lstrcmpiA(cls, "Edit") == 0)
      strcpy(text, "*");
    else
      window_text(h, text, sizeof text);
    accessible(h, &role, name, sizeof name);
    snprintf(line, sizeof line, "%d\x1f%s\x1f%s\x1f%d\x1f%s\x1f%ld\x1f%s\x1e", depth, comp, cls,
             IsWindowVisible(h) ? 1 : 0, text, role, name);
    append(buf, size, line);
    list_windows(h, depth + 1, buf, size);
  }
}

/* The window with the keyboard focus in the wizard's thread. */
static HWND focused_window(void) {
  HWND form = form_window();
  GUITHREADINFO info;
  if (!form) return NULL;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(form, NULL), &info)) return NULL;
  return info.hwndFocus;
}

/* The wizard's form counts its running event handlers ("dariza.busy") and
   those started so far ("dariza.events"). */
static ULONG_PTR form_prop(const char* name) {
  HWND form = form_window();
  return form ? (ULONG_PTR)GetPropA(form, name) : 0;
}
static int cond_idle(void* arg) { (void)arg; return form_prop("dariza.busy") == 0; }
static int cond_started(void* arg) { return form_prop("dariza.events") != *(ULONG_PTR*)arg || !form_window(); }
static int sync_form(int ms) { return wait_for(cond_idle, NULL, ms); }

static BOOL CALLBACK find_unpainted(HWND h, LPARAM lp) {
  RECT r;
  if (IsWindowVisible(h) && GetUpdateRect(h, &r, FALSE)) {
    *(int*)lp = 1;
    return FALSE;
  }
  return TRUE;
}

/* Whether a window and its children are painted: no update region left. */
static int painted_window(HWND h) {
  RECT r;
  int unpainted = 0;
  if (!h) return 1;
  if (IsWindowVisible(h) && GetUpdateRect(h, &r, FALSE)) return 0;
  EnumChildWindows(h, find_unpainted, (LPARAM)&unpainted);
  return !unpainted;
}
static int cond_painted(void* arg) {
  (void)arg;
  return painted_window(form_window()) && painted_window(current_box());
}

/* Sends a message that starts an event handler: "done" when the handler
   ended within the send, else "pending" once it has started. */
static const char* send_event(HWND h, UINT msg, WPARAM w, LPARAM l, int ms) {
  DWORD_PTR result;
  ULONG_PTR before = form_prop("dariza.events");
  if (SendMessageTimeoutA(h, msg, w, l, SMTO_NORMAL, 2000, &result)) return "done";
  return wait_for(cond_started, &before, ms) ? "pending" : NULL;
}

static int box_button(const char* which) {
  if (!which) return 0;
  if (lstrcmpiA(which, "yes") == 0) return IDYES;
  if (lstrcmpiA(which, "no") == 0) return IDNO;
  if (lstrcmpiA(which, "ok") == 0) return IDOK;
  if (lstrcmpiA(which, "cancel") == 0) return IDCANCEL;
  return 0;
}

/* One command; returns 0 for "quit". */
static void text_size(HWND h, int wrap);
static void dpi_change(int dpi);

static int run_command(char* line) {
  char buf[8192];
  char *cmd, *arg1, *rest = NULL;
  HWND h;
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  cmd = line;
  arg1 = strchr(cmd, ' ');
  if (arg1) {
    *arg1++ = 0;
    rest = strchr(arg1, ' ');
    if (rest) *rest++ = 0;
  }
  if (!*cmd) return 1;

  if (!strcmp(cmd, "quit")) return 0;
  if (!strcmp(cmd, "sleep")) {
    Sleep(arg1 ? (DWORD)atoi(arg1) : 0);
    reply("ok", NULL);
  } else if (!strcmp(cmd, "window") || !strcmp(cmd, "wwindow")) {
    if (wait_for(cond_window, NULL, wait_arg(arg1))) {
      if (cmd[0] == 'w' && cmd[1] == 'w')
        window_text_wide(form_window(), buf, sizeof buf);
      else
        window_text(form_window(), buf, sizeof buf);
      reply("ok", buf);
    } else {
      reply("error", "timeout");
    }
  } else if (!strcmp(cmd, "exists")) {
    reply("ok", form_window() ? "1" : "0");
  } else if (!strcmp(cmd, "gone")) {
    reply(wait_for(cond_gone, NULL, wait_arg(arg1)) ? "ok" : "error", NULL);
  } else if (!strcmp(cmd, "page")) {
    sprintf(buf, "%d", current_page());
    reply("ok", buf);
  } else if (!strcmp(cmd, "waitpage")) {
    int want = arg1 ? atoi(arg1) : -1;
    if (wait_for(cond_page, &want, wait_arg(rest)) && sync_form(wait_arg(rest))) {
      sprintf(buf, "%d", want);
      reply("ok", buf);
    } else {
      sprintf(buf, "timeout page=%d", current_page());
      reply("error", buf);
    }
  } else if (!strcmp(cmd, "shown")) {
    int want = arg1 ? atoi(arg1) : -1;
    if (wait_for(cond_page, &want, wait_arg(rest))) {
      sprintf(buf, "%d", want);
      reply("ok", buf);
    } else {
      sprintf(buf, "timeout page=%d", current_page());
      reply("error", buf);
    }
  } else if (!strcmp(cmd, "sync")) {
    reply(sync_form(wait_arg(arg1)) ? "ok" : "error", NULL);
  } else if (!strcmp(cmd, "keystate")) {
    static DWORD attached;
    const DWORD theirs = (h = form_window()) != NULL ? GetWindowThreadProcessId(h, NULL) : 0;
    if (!theirs || !arg1) {
      reply("error", theirs ? "no key" : "no window");
    } else if (attached != theirs && !AttachThreadInput(GetCurrentThreadId(), theirs, TRUE)) {
      sprintf(buf, "AttachThreadInput failed, error %lu", (unsigned long)GetLastError());
      reply("error", buf);
    } else {
      attached = theirs;
      reply("ok", (GetKeyState(atoi(arg1)) & 0x8000) ? "1" : "0");
    }
  } else if (!strcmp(cmd, "painted")) {
    DWORD_PTR answer = 0;
    const int ms = wait_arg(arg1);
    if (!(h = form_window())) {
      reply("error", "no window");
    } else if (!wait_for(cond_painted, NULL, ms)) {
      reply("error", "timeout");
    } else if (!SendMessageTimeoutA(current_box() ? current_box() : h, WM_NULL, 0, 0, SMTO_NORMAL, (UINT)ms,
                                    &answer)) {
      reply("error", "no answer");
    } else {
      reply("ok", NULL);
    }
  } else if (!strcmp(cmd, "box")) {
    if (wait_for(cond_box, NULL, wait_arg(arg1))) {
      char text[4096];
      HWND box = current_box();
      window_text(box, buf, 1024);
      window_text(GetDlgItem(box, 0xFFFF), text, sizeof text);
      strcat(buf, "\t");
      strncat(buf, text, sizeof buf - strlen(buf) - 1);
      reply("ok", buf);
    } else {
      reply("error", "timeout");
    }
  } else if (!strcmp(cmd, "nobox")) {
    HWND box = current_box();
    if (box) {
      window_text(box, buf, sizeof buf);
      reply("error", buf);
    } else {
      reply("ok", NULL);
    }
  } else if (!strcmp(cmd, "press")) {
    int id = box_button(arg1);
    HWND box = current_box(), btn;
    if (!id) {
      reply("error", "unknown button");
    } else if (!box) {
      reply("error", "no box");
    } else if (!(btn = GetDlgItem(box, id))) {
      reply("error", "no such button");
    } else {
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)btn);
      reply(wait_for(cond_no_box, &box, wait_arg(rest)) ? "ok" : "error", NULL);
    }
  } else if (!strcmp(cmd, "close")) {
    const char* how;
    if (!(h = form_window())) {
      reply("error", "no window");
    } else if ((how = send_event(h, WM_SYSCOMMAND, SC_CLOSE, 0, wait_arg(arg1))) != NULL) {
      reply("ok", how);
    } else {
      reply("error", "not handled");
    }
  } else if (!strcmp(cmd, "ping")) {
    DWORD_PTR answer = 0;
    const DWORD limit = wait_arg(arg1), start = GetTickCount();
    if (!(h = form_window())) {
      reply("error", "no window");
    } else if (SendMessageTimeoutA(h, WM_NULL, 0, 0, SMTO_NORMAL, limit, &answer)) {
      sprintf(buf, "%lu", (unsigned long)(GetTickCount() - start));
      reply("ok", buf);
    } else {
      sprintf(buf, "no answer within %lu ms", (unsigned long)limit);
      reply("error", buf);
    }
  } else if (!strcmp(cmd, "focus")) {
    HWND f = focused_window();
    if (!f) {
      reply("ok", "-");
    } else if (f == form_window()) {
      reply("ok", "@form");
    } else {
      component_name(f, buf, sizeof buf);
      if (!buf[0]) {
        buf[0] = '?';
        if (!GetClassNameA(f, buf + 1, sizeof buf - 1)) buf[1] = 0;
      }
      reply("ok", buf);
    }
  } else if (!strcmp(cmd, "dpi")) {
    HDC dc = GetDC(NULL);
    sprintf(buf, "%d", GetDeviceCaps(dc, LOGPIXELSY));
    ReleaseDC(NULL, dc);
    reply("ok", buf);
  } else if (!strcmp(cmd, "dpichange")) {
    dpi_change(arg1 ? atoi(arg1) : 0);
  } else if (!strcmp(cmd, "windows")) {
    static char all[65536];
    all[0] = 0;
    if (!(h = form_window())) {
      reply("error", "no window");
    } else {
      list_windows(h, 0, all, sizeof all);
      reply("ok", all);
    }
  } else if (!strcmp(cmd, "endsession")) {
    reply(wait_for(cond_end_session, NULL, wait_arg(arg1)) ? "ok" : "error", NULL);
  } else {
    /* The rest name a component. */
    if (!arg1) {
      reply("error", "component name missing");
      return 1;
    }
    if (!(h = find_component(arg1))) {
      reply("error", "no such component");
      return 1;
    }
    if (!strcmp(cmd, "caption")) {
      window_text(h, buf, sizeof buf);
      reply("ok", buf);
    } else if (!strcmp(cmd, "wcaption")) {
      window_text_wide(h, buf, sizeof buf);
      reply("ok", buf);
    } else if (!strcmp(cmd, "visible")) {
      reply("ok", IsWindowVisible(h) ? "1" : "0");
    } else if (!strcmp(cmd, "enabled")) {
      reply("ok", IsWindowEnabled(h) ? "1" : "0");
    } else if (!strcmp(cmd, "checked")) {
      reply("ok", send(h, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0");
    } else if (!strcmp(cmd, "progress")) {
      sprintf(buf, "%d %d", (int)send(h, PBM_GETPOS, 0, 0), (int)send(h, PBM_GETRANGE, FALSE, 0));
      reply("ok", buf);
    } else if (!strcmp(cmd, "rect")) {
      RECT r;
      POINT p;
      GetWindowRect(h, &r);
      p.x = r.left;
      p.y = r.top;
      ScreenToClient(GetParent(h) ? GetParent(h) : h, &p);
      sprintf(buf, "%ld %ld %ld %ld", p.x, p.y, r.right - r.left, r.bottom - r.top);
      reply("ok", buf);
    } else if (!strcmp(cmd, "origin")) {
      POINT p = {0, 0};
      ClientToScreen(h, &p);
      sprintf(buf, "%ld %ld", p.x, p.y);
      reply("ok", buf);
    } else if (!strcmp(cmd, "client")) {
      RECT r;
      GetClientRect(h, &r);
      sprintf(buf, "%ld %ld", r.right, r.bottom);
      reply("ok", buf);
    } else if (!strcmp(cmd, "selection")) {
      /* The result holds both ends (pointers would not cross the process). */
      DWORD sel = (DWORD)send(h, EM_GETSEL, 0, 0);
      sprintf(buf, "%u %u", (unsigned)LOWORD(sel), (unsigned)HIWORD(sel));
      reply("ok", buf);
    } else if (!strcmp(cmd, "textsize")) {
      text_size(h, rest && !strcmp(rest, "wrap"));
    } else if (!strcmp(cmd, "length")) {
      sprintf(buf, "%d", (int)send(h, WM_GETTEXTLENGTH, 0, 0));
      reply("ok", buf);
    } else if (!strcmp(cmd, "click")) {
      if (!IsWindowVisible(h))
        reply("error", "hidden");
      else if (!IsWindowEnabled(h))
        reply("error", "disabled");
      else {
        const char* how = send_event(h, BM_CLICK, 0, 0, wait_arg(rest));
        reply(how ? "ok" : "error", how ? how : "not handled");
      }
    } else if (!strcmp(cmd, "type")) {
      const char* t = rest ? rest : "";
      for (; *t; ++t) send(h, WM_CHAR, (WPARAM)(unsigned char)*t, 1);
      sprintf(buf, "%d", (int)send(h, WM_GETTEXTLENGTH, 0, 0));
      reply("ok", buf);
    } else if (!strcmp(cmd, "clear")) {
      send(h, EM_SETSEL, 0, -1);
      send(h, WM_CLEAR, 0, 0);
      reply("ok", NULL);
    } else {
      reply("error", "unknown command");
    }
  }
  return 1;
}

/* The text's extent with the control's font: the font is read from the
   control's handle and made again here (a font of another process is not
   selected into this one's device context). */
static void text_size(HWND h, int wrap) {
  char text[8192], desc[256], buf[64];
  LOGFONTA lf;
  ATOM a = (ATOM)(ULONG_PTR)GetPropA(h, "dariza.font");
  int italic = 0, charset = 0, face = 0;
  HFONT mine;
  HDC dc;
  HGDIOBJ old;
  RECT cr, r;
  memset(&lf, 0, sizeof lf);
  if (!a || !GlobalGetAtomNameA(a, desc, sizeof desc) ||
      sscanf(desc, "%ld,%ld,%d,%d,%n", &lf.lfHeight, &lf.lfWeight, &italic, &charset, &face) < 4 || !face) {
    reply("error", "no font");
    return;
  }
  lf.lfItalic = (BYTE)italic;
  lf.lfCharSet = (BYTE)charset;
  lstrcpynA(lf.lfFaceName, desc + face, LF_FACESIZE);
  window_text(h, text, sizeof text);
  GetClientRect(h, &cr);
  mine = CreateFontIndirectA(&lf);
  dc = GetDC(h);
  old = SelectObject(dc, mine);
  SetRect(&r, 0, 0, wrap ? cr.right : 0, 0);
  DrawTextA(dc, *text ? text : " ", -1, &r, DT_CALCRECT | DT_EXPANDTABS | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  DeleteObject(mine);
  sprintf(buf, "%ld %ld", r.right - r.left, r.bottom - r.top);
  reply("ok", buf);
}

/* WM_DPICHANGED carries a pointer to the suggested rectangle. The rectangle
   is put at the same address in this process and in the wizard's, so the
   message reads it whether or not the system copies it across. */
static void dpi_change(int dpi) {
  HWND form = form_window();
  DWORD pid = 0;
  HANDLE proc;
  RECT wr, cr, *here = NULL, *there = NULL;
  ULONG_PTR addr;
  int now, w, h;
  if (!form || dpi <= 0) {
    reply("error", form ? "bad resolution" : "no wizard");
    return;
  }
  GetWindowThreadProcessId(form, &pid);
  proc = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
  /* The first 64 KB block free in both processes. */
  for (addr = 0x10000000; proc && addr < 0x70000000; addr += 0x10000) {
    here = (RECT*)VirtualAlloc((void*)addr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!here) continue;
    there = (RECT*)VirtualAllocEx(proc, (void*)addr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (there == here) break;
    if (there) VirtualFreeEx(proc, there, 0, MEM_RELEASE);
    VirtualFree(here, 0, MEM_RELEASE);
    here = there = NULL;
  }
  if (!here || there != here) {
    reply("error", "no shared address");
  } else {
    /* Its present resolution from the client width, designed as 520. */
    GetWindowRect(form, &wr);
    GetClientRect(form, &cr);
    now = (int)((cr.right * 96 + 260) / 520);
    w = (wr.right - wr.left) - cr.right + MulDiv(cr.right, dpi, now);
    h = (wr.bottom - wr.top) - cr.bottom + MulDiv(cr.bottom, dpi, now);
    SetRect(here, wr.left, wr.top, wr.left + w, wr.top + h);
    WriteProcessMemory(proc, there, here, sizeof *here, NULL);
    SendMessageA(form, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), (LPARAM)here);
    reply("ok", NULL);
  }
  if (there) VirtualFreeEx(proc, there, 0, MEM_RELEASE);
  if (here) VirtualFree(here, 0, MEM_RELEASE);
  if (proc) CloseHandle(proc);
}

/* Rectangles and text extents in the screen's own pixels: the driver is
   DPI-aware itself, so the system does not scale what it reads. */
static void dpi_aware(void) {
  typedef BOOL(WINAPI * context_fn)(HANDLE);
  typedef BOOL(WINAPI * aware_fn)(void);
  HMODULE user = GetModuleHandleA("user32.dll");
  context_fn ctx = (context_fn)(void (*)(void))GetProcAddress(user, "SetProcessDpiAwarenessContext");
  aware_fn aware = (aware_fn)(void (*)(void))GetProcAddress(user, "SetProcessDPIAware");
  if (ctx && ctx((HANDLE)(LONG_PTR)-4)) return; /* per monitor v2 */
  if (aware) aware();
}

int main(int argc, char** argv) {
  char line[8192];
  dpi_aware();
  CoInitialize(NULL);
  CreateThread(NULL, 0, watch_thread, NULL, 0, NULL);
  if (argc > 1) {
    int i;
    for (i = 1; i < argc; ++i) {
      strncpy(line, argv[i], sizeof line - 1);
      line[sizeof line - 1] = 0;
      if (!run_command(line)) break;
    }
    return 0;
  }
  while (fgets(line, sizeof line, stdin))
    if (!run_command(line)) break;
  return 0;
}
