// The toolkit's component model: lookup by name, published properties, font
// inheritance, the notebook, sizes measured by the mirror, clicks and the
// close request.
#include <gtest/gtest.h>

#include <vector>

#include "ui/Controls.h"

namespace dariza::ui {
namespace {

struct Recorder : Mirror {
  std::vector<std::pair<std::string, Change>> seen;
  void Changed(Component& c, Change what) override { seen.emplace_back(c.Name(), what); }
  int Count(const std::string& name, Change what) const {
    int n = 0;
    for (auto& s : seen) n += s.first == name && s.second == what;
    return n;
  }
};

TEST(UiComponents, FoundByNameInAnyCaseNeverByTheEmptyName) {
  Form f("F");
  auto* nb = f.Make<Notebook>(&f, "NB", Bounds{0, 0, 100, 100});
  nb->AddPage(f, "One");
  auto* b = f.Make<Button>(&f, "NextButton", Bounds{}, "Next");
  EXPECT_EQ(f.FindComponent("nextbutton"), b);
  EXPECT_EQ(f.FindComponent("NEXTBUTTON"), b);
  EXPECT_EQ(f.FindComponent("NB"), nb);
  EXPECT_EQ(f.FindComponent(""), nullptr);  // the unnamed page
  EXPECT_EQ(f.FindComponent("Next"), nullptr);
}

// The traits decide which window the mirror makes for a component, whether
// the toolkit paints it and whether Tab reaches it.
TEST(UiComponents, PublishedPropertiesAndTraitsByKind) {
  Form f("F");
  auto* nb = f.Make<Notebook>(&f, "N", Bounds{});
  struct Case {
    Component* c;
    bool caption, font;
    const char* className;
    bool container, graphic, focusable;
  } cases[] = {
      {f.Make<Label>(&f, "L", Bounds{}, Label::Style{}), true, true, "TLabel", false, true, false},
      {f.Make<Button>(&f, "B", Bounds{}, "b"), true, true, "TButton", false, false, true},
      {f.Make<CheckBox>(&f, "C", Bounds{}, false), true, true, "TCheckBox", false, false, true},
      {f.Make<Panel>(&f, "P", Bounds{}), true, true, "TPanel", true, false, false},
      {f.Make<Edit>(&f, "E", Bounds{}), false, true, "TEdit", false, false, true},
      {f.Make<RichText>(&f, "R", Bounds{}), false, true, "TRichEdit", false, false, true},
      {f.Make<ListView>(&f, "V", Bounds{}, 2), false, true, "TListView", false, false, false},
      {f.Make<ProgressBar>(&f, "G", Bounds{}), false, false, "TProgressBar", false, false, true},
      {f.Make<Bevel>(&f, "W", Bounds{}, Bevel::Shape::TopLine), false, false, "TBevel", false, true, false},
      {f.Make<Picture>(&f, "I", Bounds{}, false), false, false, "TImage", false, true, false},
      {f.Make<Shape>(&f, "S", Bounds{}, kWhite, kWhite), false, false, "TShape", false, true, false},
      {nb, false, true, "TNotebook", true, false, false},
      {nb->AddPage(f, "One"), true, false, "TPage", true, false, false},
      {&f, true, true, "TForm", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.c->FindProperty("caption") != nullptr, c.caption) << c.className;
    EXPECT_EQ(c.c->FindProperty("FONT") != nullptr, c.font) << c.className;
    EXPECT_STREQ(c.c->ClassName(), c.className);
    EXPECT_EQ(c.c->IsContainer(), c.container) << c.className;
    EXPECT_EQ(c.c->IsGraphic(), c.graphic) << c.className;
    EXPECT_EQ(c.c->IsFocusable(), c.focusable) << c.className;
  }
  EXPECT_EQ(f.FindComponent("E")->FindProperty("Text")->kind, PropKind::Text);
  EXPECT_EQ(f.FindComponent("L")->FindProperty("Colour"), nullptr);
}

TEST(UiComponents, AsGivesTheComponentOnlyAsItsOwnKind) {
  Form f("F");
  Component* label = f.Make<Label>(&f, "L", Bounds{}, Label::Style{});
  Component* edit = f.Make<Edit>(&f, "E", Bounds{});
  EXPECT_EQ(As<Label>(label), label);
  EXPECT_EQ(As<Edit>(label), nullptr);
  EXPECT_EQ(As<RichText>(edit), nullptr);  // the one-line edit is no rich text
  EXPECT_EQ(As<Form>(static_cast<const Component*>(&f)), &f);
  EXPECT_EQ(As<Label>(static_cast<Component*>(nullptr)), nullptr);
}

TEST(UiComponents, FontFollowsTheParentUntilGivenItsOwn) {
  Form f("F");
  Recorder rec;
  auto* panel = f.Make<Panel>(&f, "P", Bounds{});
  auto* inner = f.Make<Label>(panel, "Inner", Bounds{}, Label::Style{});
  auto* own = f.Make<Label>(panel, "Own", Bounds{}, Label::Style{});
  Font big;
  big.name = "Big";
  own->SetFont(big);
  for (Component* c : f.Components()) c->SetMirror(&rec);
  f.SetMirror(&rec);

  Font status;
  status.name = "Status";
  f.SetFont(status);
  EXPECT_EQ(inner->GetFont().name, "Status");
  EXPECT_EQ(own->GetFont().name, "Big");
  // Those that follow are told; the one with its own font is not.
  EXPECT_EQ(rec.Count("Inner", Change::Font), 1);
  EXPECT_EQ(rec.Count("Own", Change::Font), 0);

  Font bold = inner->GetFont();
  bold.SetBold(true);
  inner->SetFont(bold);
  f.SetFont(Font{});
  EXPECT_EQ(inner->GetFont().name, "Status");
  EXPECT_TRUE(inner->GetFont().Bold());
}

TEST(UiComponents, PointSizesAtTheDesignResolution) {
  struct Case {
    int points, height;
  } cases[] = {{8, -11}, {12, -16}, {16, -21}, {9, -12}, {10, -13}};
  for (const Case& c : cases) {
    Font f;
    f.SetSize(c.points);
    EXPECT_EQ(f.height, c.height) << c.points;
    EXPECT_EQ(f.Size(), c.points);
  }
}

TEST(UiComponents, NotebookShowsOnePageAndIgnoresIndicesOutside) {
  Form f("F");
  auto* nb = f.Make<Notebook>(&f, "NB", Bounds{0, 0, 50, 40});
  for (const char* c : {"A", "B", "C"}) nb->AddPage(f, c);
  EXPECT_EQ(nb->PageAt(2)->Index(), 2);
  EXPECT_TRUE(nb->PageAt(0)->Visible());
  EXPECT_FALSE(nb->PageAt(1)->Visible());
  EXPECT_EQ(nb->PageAt(2)->GetBounds(), (Bounds{0, 0, 50, 40}));
  nb->SetPageIndex(2);
  EXPECT_FALSE(nb->PageAt(0)->Visible());
  EXPECT_TRUE(nb->PageAt(2)->Visible());
  nb->SetPageIndex(3);
  nb->SetPageIndex(-1);
  EXPECT_EQ(nb->PageIndex(), 2);
  EXPECT_TRUE(nb->PageAt(2)->Showing());
  nb->SetVisible(false);
  EXPECT_FALSE(nb->PageAt(2)->Showing());
}

TEST(UiComponents, MeasuredSizeKeepsTheRightEdgeOfARightAlignedLabel) {
  Form f("F");
  auto* right = f.Make<Label>(&f, "R", Bounds{156, 163, 52, 13}, Label::Style{true, false, false, Label::Align::Right});
  auto* left = f.Make<Label>(&f, "L", Bounds{32, 16, 60, 13}, Label::Style{});
  auto* fixed = f.Make<Label>(&f, "W", Bounds{40, 88, 433, 65}, Label::Style{false, true, false, Label::Align::Left});
  right->ApplyMeasuredSize(120, 14);
  left->ApplyMeasuredSize(90, 20);
  fixed->ApplyMeasuredSize(10, 10);
  EXPECT_EQ(right->GetBounds(), (Bounds{88, 163, 120, 14}));
  EXPECT_EQ(left->GetBounds(), (Bounds{32, 16, 90, 20}));
  EXPECT_EQ(fixed->GetBounds(), (Bounds{40, 88, 433, 65}));
}

TEST(UiComponents, AWrappedLabelKnowsHowMuchItGrewUntilItsTextFitsAgain) {
  Form f("F");
  Label::Style room;
  room.wrapWidth = 344;
  auto* title = f.Make<Label>(&f, "T", Bounds{176, 32, 69, 20}, room);
  title->ApplyMeasuredSize(286, 38, 19);
  EXPECT_TRUE(title->Wrapped());
  EXPECT_EQ(title->WrapGrowth(), 19);
  EXPECT_EQ(title->GetBounds(), (Bounds{176, 32, 286, 38}));
  // A shorter caption measured again fits on one line.
  title->ApplyMeasuredSize(200, 19);
  EXPECT_FALSE(title->Wrapped());
  EXPECT_EQ(title->WrapGrowth(), 0);
}

TEST(UiComponents, PictureWithAutoSizeTakesTheImageSize) {
  Form f("F");
  auto* sized = f.Make<Picture>(&f, "A", Bounds{445, 1, 10, 10}, true);
  auto* fixed = f.Make<Picture>(&f, "B", Bounds{0, 0, 165, 300}, false);
  Image img = Image::Blank(164, 314);
  sized->SetImage(img);
  fixed->SetImage(img);
  EXPECT_EQ(sized->GetBounds(), (Bounds{445, 1, 164, 314}));
  EXPECT_EQ(fixed->GetBounds(), (Bounds{0, 0, 165, 300}));
  EXPECT_EQ(fixed->GetImage().height, 314);
}

TEST(UiComponents, ClicksReachTheHandlerOnlyWhileTheButtonCanBeUsed) {
  Form f("F");
  auto* panel = f.Make<Panel>(&f, "P", Bounds{});
  auto* b = f.Make<Button>(panel, "B", Bounds{}, "b");
  int clicks = 0;
  b->onClick = [&] { ++clicks; };
  b->Click();
  b->SetEnabled(false);
  b->Click();
  b->SetEnabled(true);
  panel->SetVisible(false);
  b->Click();
  EXPECT_EQ(clicks, 1);
}

TEST(UiComponents, ProgressBarSteps) {
  Form f("F");
  auto* pb = f.Make<ProgressBar>(&f, "PB", Bounds{});
  pb->SetMax(3);
  for (int i = 0; i < 3; ++i) pb->StepIt();
  EXPECT_EQ(pb->Position(), 3);
  pb->SetMax(2);
  EXPECT_EQ(pb->Position(), 2);
}

struct AskingForm : Form {
  int asked = 0;
  bool answer = false;
  AskingForm() : Form("Asking") {}
  bool CloseQuery() override {
    ++asked;
    Close();  // a second request while the first is answered
    return answer;
  }
};

TEST(UiComponents, CloseAsksTheFormOnceAndClosesOnlyWhenItAgrees) {
  AskingForm f;
  Recorder rec;
  f.SetMirror(&rec);
  f.Close();
  EXPECT_EQ(f.asked, 1);
  EXPECT_FALSE(f.Closed());
  f.answer = true;
  f.Close();
  EXPECT_EQ(f.asked, 2);
  EXPECT_TRUE(f.Closed());
  EXPECT_EQ(rec.Count("Asking", Change::Closed), 1);
  f.Close();
  EXPECT_EQ(f.asked, 2);
}

// Tab goes through each parent's children by tab order, depth first, past
// what is hidden, disabled or takes no focus; the order made does not count.
TEST(UiComponents, TabSequenceFollowsTheTabOrderThroughTheContainers) {
  Form f("F");
  auto* panel = f.Make<Panel>(&f, "P", Bounds{});
  auto* late = f.Make<Button>(panel, "Late", Bounds{}, "l");
  auto* early = f.Make<Edit>(panel, "Early", Bounds{});
  f.Make<Label>(panel, "Text", Bounds{}, Label::Style{});
  auto* hidden = f.Make<CheckBox>(panel, "Hidden", Bounds{}, false);
  auto* off = f.Make<Button>(&f, "Off", Bounds{}, "o");
  auto* last = f.Make<Button>(&f, "Last", Bounds{}, "x");
  panel->SetTabOrder(0);
  late->SetTabOrder(1);
  early->SetTabOrder(0);
  hidden->SetTabOrder(2);
  hidden->SetVisible(false);
  off->SetTabOrder(1);
  off->SetEnabled(false);
  last->SetTabOrder(2);
  EXPECT_EQ(f.TabSequence(), (std::vector<Component*>{early, late, last}));

  Recorder rec;
  for (Component* c : f.Components()) c->SetMirror(&rec);
  f.SetMirror(&rec);
  f.FocusFirst();
  EXPECT_EQ(rec.Count("Early", Change::Focus), 1);
  // With nothing to take it, the form itself is focused.
  panel->SetVisible(false);
  last->SetEnabled(false);
  EXPECT_TRUE(f.TabSequence().empty());
  f.FocusFirst();
  EXPECT_EQ(rec.Count("F", Change::Focus), 1);
}

}  // namespace
}  // namespace dariza::ui
