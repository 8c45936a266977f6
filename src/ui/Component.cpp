// The component tree: state changes, font and colour inheritance, lookup by
// name and the close request.
#include "ui/Component.h"

#include <algorithm>
#include <functional>

#include "core/Text.h"

namespace dariza::ui {

Component::Component(Component* parent, std::string name, const Bounds& b)
    : name_(std::move(name)), parent_(parent), bounds_(b), caption_(name_) {
  if (parent_) parent_->children_.push_back(this);
}

namespace {

struct Traits {
  bool container, graphic, focusable;
};

// Every kind states its traits here; a kind left out does not compile.
Traits TraitsOf(Kind k) {
  switch (k) {
    case Kind::Notebook:
    case Kind::Page:
    case Kind::Panel:
      return {true, false, false};
    case Kind::Label:
    case Kind::Bevel:
    case Kind::Picture:
    case Kind::Shape:
      return {false, true, false};
    case Kind::Edit:
    case Kind::RichText:
    case Kind::Button:
    case Kind::CheckBox:
    case Kind::ProgressBar:  // so the installing page has a control to hold the focus
      return {false, false, true};
    case Kind::Form:
    case Kind::ListView:
      return {false, false, false};
  }
  return {false, false, false};
}

}  // namespace

bool Component::IsContainer() const { return TraitsOf(GetKind()).container; }
bool Component::IsGraphic() const { return TraitsOf(GetKind()).graphic; }
bool Component::IsFocusable() const { return TraitsOf(GetKind()).focusable; }

void Component::Notify(Change what) {
  if (mirror_) mirror_->Changed(*this, what);
}

void Component::SetBounds(const Bounds& b) {
  if (b == bounds_) return;
  bounds_ = b;
  Notify(Change::Bounds);
}

void Component::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Notify(Change::Visible);
}

void Component::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  Notify(Change::Enabled);
}

bool Component::Showing() const {
  for (const Component* c = this; c; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

const PropInfo* Component::FindProperty(const std::string& name) const {
  static const PropInfo kCaption{"Caption", PropKind::Text};
  static const PropInfo kFont{"Font", PropKind::Font};
  static const PropInfo kText{"Text", PropKind::Text};
  if (HasCaption() && SameText(name, kCaption.name, CodePage())) return &kCaption;
  if (HasFont() && SameText(name, kFont.name, CodePage())) return &kFont;
  if (HasTextProperty() && SameText(name, kText.name, CodePage())) return &kText;
  return nullptr;
}

void Component::SetCaption(const std::string& c) {
  if (c == caption_) return;
  caption_ = c;
  Notify(Change::Caption);
}

const Font& Component::GetFont() const {
  if (parentFont_ && parent_) return parent_->GetFont();
  return font_;
}

void Component::SetFont(const Font& f) {
  bool same = !parentFont_ && f == font_;
  font_ = f;
  parentFont_ = false;
  if (same) return;
  Notify(Change::Font);
  PropagateFont();
}

void Component::PropagateFont() {
  for (Component* c : children_) {
    if (!c->parentFont_) continue;
    c->Notify(Change::Font);
    c->PropagateFont();
  }
}

Color Component::BackColor() const {
  if (parentColor_ && parent_) return parent_->BackColor();
  return color_;
}

void Component::SetColor(Color c) {
  color_ = c;
  parentColor_ = false;
}

Form::Form(std::string name) : Component(nullptr, std::move(name), Bounds{}) {
  SetColor(kBtnFace);
  SetFont(Font{});
}

std::vector<Component*> Form::Components() const {
  std::vector<Component*> all;
  all.reserve(owned_.size());
  for (const auto& p : owned_) all.push_back(p.get());
  return all;
}

// Component and property names are ASCII identifiers, compared on the
// single-byte page.
Component* Form::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (const auto& p : owned_)
    if (!p->Name().empty() && SameText(p->Name(), name, CodePage())) return p.get();
  return nullptr;
}

std::vector<Component*> Form::TabSequence() const {
  std::vector<Component*> seq;
  std::function<void(const Component&)> walk = [&](const Component& p) {
    std::vector<Component*> kids = p.Children();
    std::stable_sort(kids.begin(), kids.end(),
                     [](const Component* a, const Component* b) { return a->TabOrder() < b->TabOrder(); });
    for (Component* k : kids) {
      if (!k->Visible() || !k->Enabled()) continue;
      if (k->IsFocusable()) seq.push_back(k);
      walk(*k);
    }
  };
  walk(*this);
  return seq;
}

void Form::FocusFirst() {
  std::vector<Component*> seq = TabSequence();
  if (seq.empty())
    Focus();
  else
    seq.front()->Focus();
}

void Form::CreateParams(WindowParams& p) const { p.className = ClassName(); }

void Form::Close() {
  if (closed_ || closing_) return;
  closing_ = true;
  bool ok = false;
  try {
    ok = CloseQuery();
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
  if (!ok) return;
  closed_ = true;
  Notify(Change::Closed);
}

}  // namespace dariza::ui
