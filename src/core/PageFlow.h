// The wizard's portable decisions: which page a move lands on, what the
// buttons and the header band show there, how a page header splits, what
// closing means on each page, and the destination folder's rules.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "core/Text.h"

namespace dariza {

// Page indices of the wizard's notebook.
enum WizardPage : int {
  kPageWelcome = 0,
  kPageLicense = 1,
  kPageDestination = 2,
  kPageInstalling = 3,
  kPagePassword = 4,
  kPageComplete = 5,
  kPageCount = 6
};

// The page a move from `page` in `direction` (+1 or -1) shows: one step, and
// one more the same way when that page's caption is empty (skipped). -1 when
// the move leaves the notebook.
int TargetPage(const std::vector<std::string>& captions, int page, int direction);

struct PageButtons {
  bool prevEnabled;
  bool nextEnabled;
  bool headVisible;
};
// Back only on pages 1 and 2, Next below page 5, the header band above page 0.
PageButtons ButtonsFor(int page);

struct PageHeader {
  std::string title;
  std::string description;
};
// "$name" filled in (letter case ignored), then split at the first comma;
// blanks around it stay. Without a comma the whole text is the title.
PageHeader SplitHeader(const std::string& text, const std::string& productName, const CodePage& cp);

// The exit question from "setup_Cancel": caption before the first comma,
// question after it, "$name" filled in.
struct ExitQuestion {
  std::string caption;
  std::string text;
};
ExitQuestion SplitExitQuestion(const std::string& text, const std::string& productName, const CodePage& cp);

enum class CloseAction {
  AskToExit,     // pages 0-2: the exit question decides
  FinishSetup,   // page 5: the installation sequence, then the optional restart
  Allow          // pages 3 and 4: the toolkit's own answer
};
CloseAction CloseActionFor(int page);

// The folder typed into the destination field, one trailing backslash
// character dropped (the second byte 0x5C of a double-byte character stays).
std::string FolderFromEdit(const std::string& text, const CodePage& cp);
// The folder the browse dialog returned (with its trailing backslash) plus
// "kaostras"; the empty text when the dialog was cancelled.
std::string FolderFromBrowse(const std::string& chosen);
// The existing-folder question with every "$setupdir" filled in.
std::string FolderExistsQuestion(const std::string& text, const std::string& setupDir, const CodePage& cp);

#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline PageHeader SplitHeader(const std::string& text, const std::string& productName, CaseFold fold = AsciiUpper) {
  return SplitHeader(text, productName, CodePage(fold));
}
inline ExitQuestion SplitExitQuestion(const std::string& text, const std::string& productName,
                                      CaseFold fold = AsciiUpper) {
  return SplitExitQuestion(text, productName, CodePage(fold));
}
inline std::string FolderFromEdit(const std::string& text) { return FolderFromEdit(text, CodePage()); }
inline std::string FolderExistsQuestion(const std::string& text, const std::string& setupDir,
                                        CaseFold fold = AsciiUpper) {
  return FolderExistsQuestion(text, setupDir, CodePage(fold));
}
#endif

}  // namespace dariza
