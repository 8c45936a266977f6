// Applies caption lines to a form's components.
#include "restext/LocalizeForm.h"

#include "core/ResRules.h"
#include "ui/Controls.h"

namespace dariza {

void LocalizeForm(ui::Form& form, const std::string& formName, const LocalizeSource& src) {
  if (!src.bound) return;
  for (const CaptionLine& line : CaptionLinesFor(src.lines, formName)) {
    std::string value = ExpandCaption(line.value, src.productName, src.version, src.fold);
    ui::Component* target = SameText(line.component, "Caption", src.fold) ? &form : form.FindComponent(line.component);
    if (!target) continue;
    if (target->FindProperty("Font")) target->SetFont(src.iconTitleFont);
    if (SameText(target->ClassName(), "TListView", src.fold)) {
      auto* list = ui::As<ui::ListView>(target);
      if (!list) continue;
      std::vector<std::string> pieces = SplitColumns(value, list->Columns().size());
      for (size_t i = 0; i < list->Columns().size(); ++i)
        list->SetColumnCaption(i, i < pieces.size() ? pieces[i] : std::string());
    } else if (target->FindProperty("Caption")) {
      target->SetCaption(value);
    }
  }
}

}  // namespace dariza
