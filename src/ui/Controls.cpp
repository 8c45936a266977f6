// State changes of the component kinds.
#include "ui/Controls.h"

namespace dariza::ui {

Page::Page(Component* notebook, int index, const std::string& caption, const Bounds& b)
    : Component(notebook, "", b), index_(index) {
  SetCaption(caption);
}

Page* Notebook::AddPage(Form& owner, const std::string& caption) {
  const Bounds& b = GetBounds();
  Page* p = owner.Make<Page>(this, static_cast<int>(pages_.size()), caption, Bounds{0, 0, b.width, b.height});
  p->SetVisible(static_cast<int>(pages_.size()) == pageIndex_);
  pages_.push_back(p);
  return p;
}

Page* Notebook::PageAt(int index) const {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
  return pages_[static_cast<size_t>(index)];
}

void Notebook::SetPageIndex(int index) {
  if (!PageAt(index) || index == pageIndex_) return;
  Page* old = PageAt(pageIndex_);
  pageIndex_ = index;
  PageAt(index)->SetVisible(true);
  if (old) old->SetVisible(false);
  Notify(Change::PageIndex);
}

void Picture::SetImage(const Image& img) {
  image_ = img;
  if (autoSize_ && !img.Empty()) {
    Bounds b = GetBounds();
    b.width = img.width;
    b.height = img.height;
    SetBounds(b);
  }
  Notify(Change::Picture);
}

void Label::ApplyMeasuredSize(int width, int height, int wrapGrowth) {
  if (!style_.autoSize) return;
  wrapGrowth_ = wrapGrowth > 0 ? wrapGrowth : 0;
  Bounds b = GetBounds();
  if (style_.alignment == Align::Right) b.left = b.Right() - width;
  b.width = width;
  b.height = height;
  SetBounds(b);
}

void RichText::SetText(const std::string& t) {
  text_ = t;
  Notify(Change::Text);
}

void Edit::SetText(const std::string& t) {
  text_ = t;
  Notify(Change::Text);
}

void Button::Click() {
  if (Enabled() && Showing() && onClick) onClick();
}

void ProgressBar::SetMax(int max) {
  max_ = max;
  if (position_ > max_) position_ = max_;
  Notify(Change::Value);
}

void ProgressBar::SetPosition(int pos) {
  position_ = pos < min_ ? min_ : pos > max_ ? max_ : pos;
  Notify(Change::Value);
}

void ProgressBar::StepIt() {
  int pos = position_ + step_;
  if (pos > max_ && max_ > min_) pos = min_ + (pos - max_) % (max_ - min_);
  position_ = pos;
  Notify(Change::Value);
}

void CheckBox::SetChecked(bool c) {
  checked_ = c;
  Notify(Change::Value);
}

void ListView::SetColumnCaption(size_t index, const std::string& caption) {
  if (index >= columns_.size()) return;
  columns_[index] = caption;
  Notify(Change::Columns);
}

}  // namespace dariza::ui
