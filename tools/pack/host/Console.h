// The program's command line and standard streams. POSIX: argv as given,
// isatty. Windows: the command line as the system keeps it (UTF-16, from
// GetCommandLineW split by CommandLineToArgvW) turned into UTF-8, standard
// output and error in binary mode, so both hosts write the same bytes, and
// the console's output code page set to UTF-8 while the program runs.
#pragma once
#include <string>
#include <vector>

namespace dariza::pack {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Makes the standard streams ready (see above); call once, first.
void PrepareConsole();
// Gives the console back the output code page it had before PrepareConsole
// (Windows; nothing elsewhere). Runs at exit, and from the interruption
// handler, which ends the process without exit handlers. Safe to call from
// any thread, any number of times.
void RestoreConsoleOutput();
// Whether standard error is a terminal (on Windows: a console).
bool StderrIsTerminal();

}  // namespace dariza::pack
