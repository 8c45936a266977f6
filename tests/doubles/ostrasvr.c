/* Double of the product's running program: a window of class
   "TOstraWatchSvr". Ends on WM_QUIT, or with "/ignore-quit" records each
   WM_QUIT and keeps running. Always ends after "/seconds=N" (default 60),
   so a test can never leave it behind. Records "ready" once the window
   exists, every WM_QUIT (with its wParam) and its exit. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "record.h"

static LRESULT CALLBACK wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcA(hwnd, msg, wp, lp);
}

int main(int argc, char** argv) {
  int ignoreQuit = 0;
  DWORD seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpiA(argv[i], "/ignore-quit") == 0) ignoreQuit = 1;
    else if (strncmp(argv[i], "/seconds=", 9) == 0) seconds = (DWORD)atoi(argv[i] + 9);
  }
  WNDCLASSA wc = {0};
  wc.lpfnWndProc = wndproc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "TOstraWatchSvr";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowA("TOstraWatchSvr", "OstraWatch", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                            wc.hInstance, NULL);
  char facts[256] = "";
  dz_fact_int(facts, sizeof facts, "hwnd", (long)(INT_PTR)hwnd);
  dz_fact_int(facts, sizeof facts, "ignore_quit", ignoreQuit);
  dz_record(NULL, hwnd ? "ready" : "no_window", facts);
  if (!hwnd) return 1;

  DWORD deadline = GetTickCount() + seconds * 1000;
  int quits = 0;
  for (;;) {
    DWORD now = GetTickCount();
    if ((LONG)(deadline - now) <= 0) break;
    MsgWaitForMultipleObjects(0, NULL, FALSE, deadline - now, QS_ALLINPUT);
    MSG msg;
    int leave = 0;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ++quits;
        facts[0] = 0;
        dz_fact_int(facts, sizeof facts, "wparam", (long)msg.wParam);
        dz_fact_int(facts, sizeof facts, "count", quits);
        dz_record(NULL, "WM_QUIT", facts);
        if (!ignoreQuit) leave = 1;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (leave) break;
  }
  facts[0] = 0;
  dz_fact_int(facts, sizeof facts, "quits", quits);
  dz_record(NULL, "exit", facts);
  DestroyWindow(hwnd);
  return 0;
}
