// Replacing a payload file that another process keeps in use (a loaded
// driver, a DLL another program has loaded): Windows lets such a file be
// renamed but not written, so the old file moves aside and is deleted at the
// next restart.
#pragma once
#include <string>

#include "package/FileStream.h"

namespace dariza {

// Renames `target` aside in its folder, under a name of its own (given back
// in `aside`), and creates the new file in its place. An invalid stream when
// the file cannot be moved (held open without delete sharing) or the new one
// cannot be made; `target` is then as it was.
FileStream ReplaceInUseFile(const std::string& target, std::string& aside);

// Once the new file is complete: the old one is deleted at the next restart.
void FinishReplacement(const std::string& target, const std::string& aside);

// When the new file could not be completed: it goes, the old one comes back.
void UndoReplacement(const std::string& target, const std::string& aside);

}  // namespace dariza
