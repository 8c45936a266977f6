// Every key of the resource text that the installer and the wizard read:
// what it is for, where it shows, what happens without it, and the text a
// new product starts with. One table: `dariza-pack new` writes a product's
// first resource text from it, `verify` warns from it about what the wizard
// shows and the text lacks, and the key reference of RESOURCE-LIBRARY.md is
// checked against it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "core/CodePage.h"

namespace dariza::pack {

enum class KeyKind {
  kSetting,  // "key=value", no leading blank, in its section
  kMessage,  // " key=value": one blank, then the key
  kCaption,  // "#setup_Component=value", ahead of the first section header
};

// When the wizard shows a message or caption, as far as a finished package
// tells: a licence page only with a licence, the password page only with
// "initpwd=1", the earlier-product box only with the identifier that turns
// the check on. What depends on the machine (an existing installation, a
// restart) counts as shown.
enum class Shown {
  kNever,        // a setting, or a text the wizard reads but never shows
  kAlways,
  kWithLicence,
  kWithPasswordPage,
  kWithOldProductCheck,
};

struct ResourceKey {
  const char* key;      // as the wizard asks for it: "name", "setup_DirError", "#setup_Welcome1"
  KeyKind kind;
  const char* section;  // a setting's section ("setup", "product"); "" ahead of the first header
  const char* where;    // where it shows
  const char* meaning;  // one line; the note above the key in a new product's text
  const char* without;  // what the installer does when the text lacks it
  const char* text;     // a new product's text: the demo's wording, the starter's settings
  Shown shown;
  // A caption line that the form's localisation applies, and so must stand
  // ahead of the first section header; false for one read only by its key.
  bool localized = false;
};

// The table, in the order of a new product's text: the captions and
// messages page by page, then the settings by section.
const std::vector<ResourceKey>& ResourceKeys();

// The line's key as the text writes it: a message's with its leading blank.
std::string LineKey(const ResourceKey& k);

// What a package shows the wizard with, besides its resource text.
struct WizardFacts {
  bool hasLicence = false;
};

// One warning for every caption line and message that the wizard shows and
// `text` lacks (or holds where the wizard does not read it), naming the key,
// the page and what shows instead. None for a text that has them all. Keys
// are compared by the rules of `cp`, the package's code page; a key taken
// from the text stays in its bytes.
std::vector<std::string> MissingTextWarnings(const std::string& text, const WizardFacts& facts,
                                             const CodePage& cp = CodePage());

}  // namespace dariza::pack
