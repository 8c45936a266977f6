// Reading registry values: the one reader of text values.
#pragma once
#include <windows.h>

#include <string>

namespace dariza {

// Whether `key` has a value `name` (empty: the default value), of any type.
bool RegValueExists(HKEY key, const std::string& name);

// The text of the REG_SZ or REG_EXPAND_SZ (not expanded) value `name` of
// `key`, up to its first zero: a stored string usually carries its
// terminating zero, but need not, and anything after a zero is not part of
// the text. False, and `text` empty, when the value is missing, of another
// type or cannot be read.
bool ReadRegText(HKEY key, const std::string& name, std::string& text);

}  // namespace dariza
