// The wizard's page-flow and validation rules.
#include "core/PageFlow.h"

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

PageHeader SplitHeader(const std::string& text, const std::string& productName, CaseFold fold) {
  std::string rest = text;
  ReplaceAll(rest, "$name", productName, fold);
  PageHeader h;
  h.title = SplitAt(rest, ',');
  h.description = rest;
  return h;
}

ExitQuestion SplitExitQuestion(const std::string& text, const std::string& productName, CaseFold fold) {
  PageHeader h = SplitHeader(text, productName, fold);
  return ExitQuestion{h.title, h.description};
}

CloseAction CloseActionFor(int page) {
  if (page >= kPageWelcome && page <= kPageDestination) return CloseAction::AskToExit;
  if (page == kPageComplete) return CloseAction::FinishSetup;
  return CloseAction::Allow;
}

std::string FolderFromEdit(const std::string& text) { return ExcludeTrailingBackslash(text); }

std::string FolderFromBrowse(const std::string& chosen) {
  if (chosen.empty()) return std::string();
  return chosen + "kaostras";
}

std::string FolderExistsQuestion(const std::string& text, const std::string& setupDir, CaseFold fold) {
  std::string q = text;
  ReplaceAll(q, "$setupdir", setupDir, fold);
  return q;
}

bool IsRegisteredProduct(const std::string& name, uint32_t type, const std::string& data) {
  return !name.empty() && type == kRegSz && data.find('\\') != std::string::npos;
}

std::string RegisteredProductEntry(const std::string& name, bool subkeyOpened, bool hasPuid, const std::string& puid) {
  if (!subkeyOpened) return name + "=";
  if (hasPuid) return name + "=" + puid;
  return name;
}

std::string FindNameByValue(const std::vector<std::string>& entries, const std::string& value) {
  const std::string needle = "=" + value;
  for (const std::string& e : entries) {
    if (e.find(needle) == std::string::npos) continue;
    return e.substr(0, e.find('='));
  }
  return std::string();
}

std::string DefaultOldVersionText(const std::string& productFound) {
  return "An earlier product is installed: " + productFound + ". Remove it before installing.";
}

std::vector<uint8_t> MakeCountedString(const std::string& text, int32_t refCount) {
  std::vector<uint8_t> buf(kCountedStringChars + text.size() + 1, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, static_cast<uint32_t>(refCount));
  put32(4, static_cast<uint32_t>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) buf[kCountedStringChars + i] = static_cast<uint8_t>(text[i]);
  return buf;
}

}  // namespace dariza
