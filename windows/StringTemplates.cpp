// The string types' members, compiled with the stub.
//
// libstdc++ declares std::string and std::wstring as explicit instantiations
// that live in the library (string-inst.o, wstring-inst.o), so no program
// compiles their members itself. The linker takes each of those objects
// whole, with the unwind information that points at every member: about
// 33 KB and 35 KB, whatever the stub calls. Instantiated here, the members
// are link-time optimised code of the stub's own, and the optimiser keeps
// only the ones that something calls; the library's objects are no longer
// reached. The declarations in the headers stay, so callers still call the
// members rather than inline a copy of each at every use.
#include <string>

template class std::basic_string<char>;
template class std::basic_string<wchar_t>;
