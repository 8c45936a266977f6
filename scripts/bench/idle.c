/* A Windows program that does nothing for a second: its memory under Wine is
   the floor every installer process starts from, so the benchmark can tell
   what the installer itself adds. Linked like setup.exe (statically). */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  Sleep(1000);
  return 0;
}
