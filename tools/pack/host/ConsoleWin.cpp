// The command line and standard streams on Windows (Console.h).
#include "host/Wide.h"  // windows.h first

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "host/Console.h"

namespace dariza::pack {

namespace {

// The code page to give back; taken once (exit handler or interruption).
volatile LONG g_savedOutputCp = 0;

void RestoreAtExit() { RestoreConsoleOutput(); }

}  // namespace

void RestoreConsoleOutput() {
  const UINT cp = UINT(InterlockedExchange(&g_savedOutputCp, 0));
  if (cp) SetConsoleOutputCP(cp);
}

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> args;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return args;
  LocalMemory owner(argv);
  for (int i = 1; i < n; ++i) args.push_back(Utf8(argv[i]));
  return args;
}

void PrepareConsole() {
  // No "\n" to "\r\n" translation: the same bytes as on other hosts.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT cp = GetConsoleOutputCP();
  if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    InterlockedExchange(&g_savedOutputCp, LONG(cp));
    std::atexit(RestoreAtExit);
  }
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace dariza::pack
