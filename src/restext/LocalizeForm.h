// Form localisation: the resource text's caption lines "#<form>_<component>=
// <value>" applied to a form's components by name, each named target also
// taking the desktop's icon-title font.
#pragma once
#include <string>
#include <vector>

#include "core/Text.h"
#include "ui/Component.h"

namespace dariza {

// What the localisation reads from the bound resource library and the screen.
struct LocalizeSource {
  bool bound = false;              // no library bound: nothing changes
  std::vector<std::string> lines;  // every line of the resource text, in order
  ui::Font iconTitleFont;
  std::string productName;         // "$name"
  std::string version;             // "$ver": the text "ver"
  CodePage ansi;                   // the texts' code page and upper-casing
};

// Applies the caption lines of `formName` (exact case) up to the first line
// starting with "[": "Caption" (any case) names the form itself, other names
// a component (any case). A list view gets the value split at "," into its
// columns; other targets with a Caption property get the value.
void LocalizeForm(ui::Form& form, const std::string& formName, const LocalizeSource& src);

}  // namespace dariza
