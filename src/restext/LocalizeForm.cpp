// Applies caption lines to a form's components.
#include "restext/LocalizeForm.h"

#include "core/ResRules.h"
#include "ui/Controls.h"

namespace dariza {

void LocalizeForm(ui::Form& form, const std::string& formName, const LocalizeSource& src) {
  if (!src.bound) return;
  for (const CaptionLine& line : CaptionLinesFor(src.lines, formName, src.ansi)) {
    std::string value = ExpandCaption(line.value, src.productName, src.version, src.ansi);
    ui::Component* target = SameText(line.component, "Caption", src.ansi) ? &form : form.FindComponent(line.component);
    if (!target) continue;
    if (target->FindProperty("Font")) target->SetFont(src.iconTitleFont);
    if (SameText(target->ClassName(), "TListView", src.ansi)) {
      auto* list = ui::As<ui::ListView>(target);
      if (!list) continue;
      std::vector<std::string> pieces = SplitColumns(value, list->Columns().size(), src.ansi);
      for (size_t i = 0; i < list->Columns().size(); ++i)
        list->SetColumnCaption(i, i < pieces.size() ? pieces[i] : std::string());
    } else if (target->FindProperty("Caption")) {
      target->SetCaption(value);
    }
  }
}

}  // namespace dariza
