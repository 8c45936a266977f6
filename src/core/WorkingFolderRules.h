// The working folder's decisions (startup/WorkingFolder.cpp does the calls).
// The folder lies below the Windows "temp" folder, where every local user
// may create folders: whatever holds its name when a run starts may have
// been made by a user who wants the installer to load or run a file of
// theirs, or to fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dariza {

// What becomes of what holds the working folder's name.
enum class WorkingFolderStep {
  kCreate,  // nothing there: made with its protected access list
  // A folder of the system's or the administrators' own whose list already
  // is the protected one: kept as it is (nothing another account could
  // have placed in it).
  kKeep,
  // Anything else that is no link, a folder of a foreign owner or with
  // another list above all: taken back (ownership and access list, by
  // privilege) before anything in it is examined, emptied, removed and made
  // anew.
  kReclaim,
  // A link: removed as a link, never entered, followed or changed; then made anew.
  kRemoveLink,
};
WorkingFolderStep WorkingFolderStepFor(bool exists, bool directory, bool reparsePoint, bool trustedOwner,
                                       bool protectedList);

// What becomes of an entry inside a folder being taken back.
enum class ReclaimStep {
  // A folder: ownership and access list taken, its entries taken back, removed.
  kTakeOverAndEmpty,
  // A file or a link: deleted by privilege, its own security left as it is
  // (a file may be a hard link to one elsewhere, a link may lead anywhere).
  kDelete,
};
ReclaimStep ReclaimStepFor(bool directory, bool reparsePoint);

// The folder used when the usual one cannot be had: `base` + "-" + the
// random bytes in hexadecimal, so that no user can make it beforehand.
constexpr size_t kFallbackRandomBytes = 8;
std::string FallbackFolderName(const std::string& base, const uint8_t (&random)[kFallbackRandomBytes]);

}  // namespace dariza
