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
// Whether standard error is a terminal (on Windows: a console).
bool StderrIsTerminal();

}  // namespace dariza::pack
