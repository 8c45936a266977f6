// The component model of the wizard's window toolkit: named components in a
// parent/child tree, each holding its own state (bounds, visibility, enabled
// state, caption, font). A Win32 mirror is attached once windows exist and is
// told of every change; without one the model works alone, which is how the
// page flow runs in native tests. No <windows.h> here.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/Font.h"

namespace dariza::ui {

struct Bounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool operator==(const Bounds& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};

// Focus is a request: the mirror puts the keyboard focus on the component's
// window (an edit's text selected, as when Tab reaches it).
enum class Change { Bounds, Visible, Enabled, Caption, Font, Text, Value, Picture, PageIndex, Columns, Closed, Focus };

// What a component is. Each kind states it, so the mirror chooses a window,
// painting and input handling by kind instead of probing the class tree.
enum class Kind {
  Form,
  Notebook,
  Page,
  Panel,
  Bevel,
  Picture,
  Label,
  Shape,
  RichText,
  Edit,
  Button,
  ProgressBar,
  CheckBox,
  ListView
};

class Component;
class Form;

// The window-side counterpart of a component, told of each change of state.
class Mirror {
 public:
  virtual ~Mirror() = default;
  virtual void Changed(Component& c, Change what) = 0;
};

// Published properties, found by name at run time (letter case ignored).
enum class PropKind { Text, Font };
struct PropInfo {
  const char* name;
  PropKind kind;
};

class Component {
 public:
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual const char* ClassName() const = 0;
  virtual Kind GetKind() const = 0;
  // The traits the mirror asks about, fixed by the kind. A container holds
  // other components in a window of its own (notebook, page, panel).
  bool IsContainer() const;
  // A graphic is painted by the toolkit (label, bevel, picture, shape); a
  // label's window is the system's static text all the same, so that it
  // reads as text.
  bool IsGraphic() const;
  // Focusable components take the keyboard focus and have a place in the
  // tab sequence (edit, rich text, button, check box, progress bar).
  bool IsFocusable() const;

  const std::string& Name() const { return name_; }
  Component* Parent() const { return parent_; }
  const std::vector<Component*>& Children() const { return children_; }

  const Bounds& GetBounds() const { return bounds_; }
  void SetBounds(const Bounds& b);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);
  // Visible itself and every parent up to the form.
  bool Showing() const;

  // Tab order among the siblings; -1 for components that take no focus.
  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order) { tabOrder_ = order; }

  // The stable id of the component's control, by which programs outside
  // find it; 0 lets the mirror choose one.
  int ControlId() const { return controlId_; }
  void SetControlId(int id) { controlId_ = id; }

  // The label whose text names this control for assistive technology (an
  // edit, the licence box, the progress bar). A label made directly before
  // it under the same parent names it by window order, as the system's
  // rule reads names; the mirror carries a label that lies elsewhere (the
  // header's title) in an invisible static text directly before it.
  const Component* LabelledBy() const { return label_; }
  void SetLabelledBy(const Component* label) { label_ = label; }

  // Asks for the keyboard focus (see Change::Focus).
  void Focus() { Notify(Change::Focus); }

  // The published "Caption", "Font" (and for edits "Text") properties.
  const PropInfo* FindProperty(const std::string& name) const;
  virtual bool HasCaption() const { return false; }
  virtual bool HasFont() const { return false; }
  virtual bool HasTextProperty() const { return false; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c);

  // The font in use: the parent's while ParentFont holds, else the own one.
  const Font& GetFont() const;
  // Gives the component its own font; it no longer follows its parent.
  void SetFont(const Font& f);
  bool ParentFont() const { return parentFont_; }

  // The background colour in use: the parent's while ParentColor holds.
  Color BackColor() const;
  void SetColor(Color c);

  Mirror* GetMirror() const { return mirror_; }
  void SetMirror(Mirror* m) { mirror_ = m; }

 protected:
  Component(Component* parent, std::string name, const Bounds& b);
  void Notify(Change what);

 private:
  void PropagateFont();

  std::string name_;
  Component* parent_ = nullptr;
  std::vector<Component*> children_;
  Bounds bounds_;
  bool visible_ = true;
  bool enabled_ = true;
  int tabOrder_ = -1;
  int controlId_ = 0;
  const Component* label_ = nullptr;
  std::string caption_;
  Font font_;
  bool parentFont_ = true;
  Color color_ = kBtnFace;
  bool parentColor_ = true;
  Mirror* mirror_ = nullptr;
};

// What the form asks of its window when the window is made.
struct WindowParams {
  std::string className;  // at most 63 characters are used
  bool systemMenu = true;
  bool minimizeBox = true;
  bool maximizeBox = false;
  bool sizeable = false;
  bool centred = true;
};

// The top-level component. It owns every component made through Make and
// answers CloseQuery whenever it is asked to close.
class Form : public Component {
 public:
  explicit Form(std::string name);
  static constexpr Kind kKind = Kind::Form;
  const char* ClassName() const override { return "TForm"; }
  Kind GetKind() const override { return kKind; }
  bool HasCaption() const override { return true; }
  bool HasFont() const override { return true; }

  template <class T, class... A>
  T* Make(A&&... args) {
    auto p = std::make_unique<T>(std::forward<A>(args)...);
    T* raw = p.get();
    owned_.push_back(std::move(p));
    return raw;
  }
  // Every owned component in the order made.
  std::vector<Component*> Components() const;
  // Letter case ignored; no component answers to the empty name.
  Component* FindComponent(const std::string& name) const;

  // The components Tab reaches now: focusable, showing and enabled, each
  // parent's children taken in their tab order, depth first.
  std::vector<Component*> TabSequence() const;
  // Puts the focus on the first of them; with none, on the form itself.
  void FocusFirst();

  virtual void CreateParams(WindowParams& p) const;
  // May the form close now? Asked by every close request.
  virtual bool CloseQuery() { return true; }
  // The window was laid out again at another resolution and its auto-size
  // labels measured anew; a form places again what follows their sizes.
  virtual void Rescaled() {}
  // A close request: the form closes when CloseQuery agrees. A request made
  // while an earlier one is still being answered is ignored, so a close
  // that runs a long step cannot be started twice.
  void Close();
  bool Closed() const { return closed_; }

 private:
  std::vector<std::unique_ptr<Component>> owned_;
  bool closed_ = false;
  bool closing_ = false;
};

// The component as the kind T, or null when it is of another kind.
template <class T>
T* As(Component* c) {
  return c && c->GetKind() == T::kKind ? static_cast<T*>(c) : nullptr;
}
template <class T>
const T* As(const Component* c) {
  return c && c->GetKind() == T::kKind ? static_cast<const T*>(c) : nullptr;
}

}  // namespace dariza::ui
