// The kinds of component the wizard is built from. Each keeps its own state
// and tells its mirror of changes; user input reported by the mirror comes
// back through the *FromUser setters, which do not echo it to the window.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/Component.h"
#include "ui/Image.h"

namespace dariza::ui {

class Page : public Component {
 public:
  Page(Component* notebook, int index, const std::string& caption, const Bounds& b);
  static constexpr Kind kKind = Kind::Page;
  const char* ClassName() const override { return "TPage"; }
  Kind GetKind() const override { return kKind; }
  bool HasCaption() const override { return true; }
  // Its place among the notebook's pages.
  int Index() const { return index_; }

 private:
  int index_;
};

// A stack of pages of which one is shown; each page has a caption.
class Notebook : public Component {
 public:
  Notebook(Component* parent, const std::string& name, const Bounds& b) : Component(parent, name, b) {}
  static constexpr Kind kKind = Kind::Notebook;
  const char* ClassName() const override { return "TNotebook"; }
  Kind GetKind() const override { return kKind; }
  bool HasFont() const override { return true; }

  Page* AddPage(Form& owner, const std::string& caption);
  const std::vector<Page*>& Pages() const { return pages_; }
  Page* PageAt(int index) const;
  int PageIndex() const { return pageIndex_; }
  // Shows that page; an index outside the pages changes nothing.
  void SetPageIndex(int index);

 private:
  std::vector<Page*> pages_;
  int pageIndex_ = 0;
};

class Panel : public Component {
 public:
  Panel(Component* parent, const std::string& name, const Bounds& b) : Component(parent, name, b) {
    SetCaption("");
  }
  static constexpr Kind kKind = Kind::Panel;
  const char* ClassName() const override { return "TPanel"; }
  Kind GetKind() const override { return kKind; }
  bool HasCaption() const override { return true; }
  bool HasFont() const override { return true; }
};

class Bevel : public Component {
 public:
  enum class Shape { TopLine, BottomLine, Box };
  Bevel(Component* parent, const std::string& name, const Bounds& b, Shape shape)
      : Component(parent, name, b), shape_(shape) {}
  static constexpr Kind kKind = Kind::Bevel;
  const char* ClassName() const override { return "TBevel"; }
  Kind GetKind() const override { return kKind; }
  Shape GetShape() const { return shape_; }

 private:
  Shape shape_;
};

// A picture drawn unscaled from its top-left corner and cut at its edges.
class Picture : public Component {
 public:
  Picture(Component* parent, const std::string& name, const Bounds& b, bool autoSize)
      : Component(parent, name, b), autoSize_(autoSize) {}
  static constexpr Kind kKind = Kind::Picture;
  const char* ClassName() const override { return "TImage"; }
  Kind GetKind() const override { return kKind; }
  const Image& GetImage() const { return image_; }
  // Takes a copy; with auto size the component takes the picture's size.
  void SetImage(const Image& img);
  bool AutoSize() const { return autoSize_; }

 private:
  Image image_;
  bool autoSize_;
};

class Label : public Component {
 public:
  enum class Align { Left, Right, Center };
  struct Style {
    bool autoSize = true;
    bool wordWrap = false;
    bool transparent = false;
    Align alignment = Align::Left;
    // The room an auto-size label has: a text wider than this is broken at
    // blanks onto more lines within it instead of running past it. 0: none.
    int wrapWidth = 0;
  };
  Label(Component* parent, const std::string& name, const Bounds& b, const Style& s)
      : Component(parent, name, b), style_(s) {}
  static constexpr Kind kKind = Kind::Label;
  const char* ClassName() const override { return "TLabel"; }
  Kind GetKind() const override { return kKind; }
  bool HasCaption() const override { return true; }
  bool HasFont() const override { return true; }
  const Style& GetStyle() const { return style_; }
  // The mirror measured the text: an auto-size label takes that size, a
  // right-aligned one keeping its right edge. `wrapGrowth` is how much
  // taller breaking the text within its wrap width made it.
  void ApplyMeasuredSize(int width, int height, int wrapGrowth = 0);
  // The text did not fit its wrap width and is drawn broken onto more
  // lines, WrapGrowth() pixels taller than on one.
  bool Wrapped() const { return wrapGrowth_ > 0; }
  int WrapGrowth() const { return wrapGrowth_; }

 private:
  Style style_;
  int wrapGrowth_ = 0;
};

class Shape : public Component {
 public:
  Shape(Component* parent, const std::string& name, const Bounds& b, Color pen, Color brush)
      : Component(parent, name, b), pen_(pen), brush_(brush) {}
  static constexpr Kind kKind = Kind::Shape;
  const char* ClassName() const override { return "TShape"; }
  Kind GetKind() const override { return kKind; }
  Color PenColor() const { return pen_; }
  Color BrushColor() const { return brush_; }

 private:
  Color pen_;
  Color brush_;
};

// Read-only plain text with a vertical scroll bar (the licence).
class RichText : public Component {
 public:
  RichText(Component* parent, const std::string& name, const Bounds& b) : Component(parent, name, b) {}
  static constexpr Kind kKind = Kind::RichText;
  const char* ClassName() const override { return "TRichEdit"; }
  Kind GetKind() const override { return kKind; }
  bool HasFont() const override { return true; }
  const std::string& Text() const { return text_; }
  void SetText(const std::string& t);

 private:
  std::string text_;
};

class Edit : public Component {
 public:
  Edit(Component* parent, const std::string& name, const Bounds& b, int maxLength = 0, char passwordChar = 0)
      : Component(parent, name, b), maxLength_(maxLength), passwordChar_(passwordChar) {}
  static constexpr Kind kKind = Kind::Edit;
  const char* ClassName() const override { return "TEdit"; }
  Kind GetKind() const override { return kKind; }
  bool HasFont() const override { return true; }
  bool HasTextProperty() const override { return true; }
  const std::string& Text() const { return text_; }
  // Text set by the program; the maximum length limits only typing, as in a
  // Win32 edit.
  void SetText(const std::string& t);
  void SetTextFromUser(const std::string& t) { text_ = t; }
  int MaxLength() const { return maxLength_; }
  char PasswordChar() const { return passwordChar_; }

 private:
  std::string text_;
  int maxLength_;
  char passwordChar_;
};

class Button : public Component {
 public:
  Button(Component* parent, const std::string& name, const Bounds& b, const std::string& caption)
      : Component(parent, name, b) {
    SetCaption(caption);
  }
  static constexpr Kind kKind = Kind::Button;
  const char* ClassName() const override { return "TButton"; }
  Kind GetKind() const override { return kKind; }
  bool HasCaption() const override { return true; }
  bool HasFont() const override { return true; }
  std::function<void()> onClick;
  // A click reaches the handler only while the button can be used.
  void Click();
};

class ProgressBar : public Component {
 public:
  ProgressBar(Component* parent, const std::string& name, const Bounds& b) : Component(parent, name, b) {}
  static constexpr Kind kKind = Kind::ProgressBar;
  const char* ClassName() const override { return "TProgressBar"; }
  Kind GetKind() const override { return kKind; }
  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMax(int max);
  void SetPosition(int pos);
  // One step forward; past the maximum the bar starts over, as the Win32
  // control does.
  void StepIt();

 private:
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int step_ = 1;
};

class CheckBox : public Component {
 public:
  CheckBox(Component* parent, const std::string& name, const Bounds& b, bool checked)
      : Component(parent, name, b), checked_(checked) {}
  static constexpr Kind kKind = Kind::CheckBox;
  const char* ClassName() const override { return "TCheckBox"; }
  Kind GetKind() const override { return kKind; }
  bool HasCaption() const override { return true; }
  bool HasFont() const override { return true; }
  bool Checked() const { return checked_; }
  void SetChecked(bool c);
  void SetCheckedFromUser(bool c) { checked_ = c; }

 private:
  bool checked_;
};

// Only the columns' captions; the wizard shows no list, the localisation
// rule gives list views their column captions.
class ListView : public Component {
 public:
  ListView(Component* parent, const std::string& name, const Bounds& b, size_t columns)
      : Component(parent, name, b), columns_(columns) {}
  static constexpr Kind kKind = Kind::ListView;
  const char* ClassName() const override { return "TListView"; }
  Kind GetKind() const override { return kKind; }
  bool HasFont() const override { return true; }
  const std::vector<std::string>& Columns() const { return columns_; }
  void SetColumnCaption(size_t index, const std::string& caption);

 private:
  std::vector<std::string> columns_;
};

}  // namespace dariza::ui
