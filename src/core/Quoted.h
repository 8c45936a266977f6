// A command-line argument in double quotes, so blanks in it do not split it.
#pragma once
#include <string>

namespace dariza {

inline std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace dariza
