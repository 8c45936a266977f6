// The wizard's page-flow and validation rules.
#include "core/PageFlow.h"

#include "core/WinPath.h"

namespace dariza {

int TargetPage(const std::vector<std::string>& captions, int page, int direction) {
  auto inside = [&](int t) { return t >= 0 && t < static_cast<int>(captions.size()); };
  int t = page + direction;
  if (inside(t) && captions[static_cast<size_t>(t)].empty()) t += direction;
  return inside(t) ? t : -1;
}

PageButtons ButtonsFor(int page) {
  return PageButtons{page == kPageLicense || page == kPageDestination, page < kPageComplete, page > kPageWelcome};
}

PageHeader SplitHeader(const std::string& text, const std::string& productName, const CodePage& cp) {
  std::string rest = text;
  ReplaceAll(rest, "$name", productName, cp);
  PageHeader h;
  h.title = SplitAt(rest, ',', cp);
  h.description = rest;
  return h;
}

ExitQuestion SplitExitQuestion(const std::string& text, const std::string& productName, const CodePage& cp) {
  PageHeader h = SplitHeader(text, productName, cp);
  return ExitQuestion{h.title, h.description};
}

CloseAction CloseActionFor(int page) {
  if (page >= kPageWelcome && page <= kPageDestination) return CloseAction::AskToExit;
  if (page == kPageComplete) return CloseAction::FinishSetup;
  return CloseAction::Allow;
}

std::string FolderFromEdit(const std::string& text, const CodePage& cp) { return ExcludeTrailingBackslash(text, cp); }

std::string FolderFromBrowse(const std::string& chosen) {
  if (chosen.empty()) return std::string();
  return chosen + "kaostras";
}

std::string FolderExistsQuestion(const std::string& text, const std::string& setupDir, const CodePage& cp) {
  std::string q = text;
  ReplaceAll(q, "$setupdir", setupDir, cp);
  return q;
}

}  // namespace dariza
