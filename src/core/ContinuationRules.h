// The restart chain's portable rules. A run that meets files in use or an
// existing installation ends on the restart path and schedules a
// continuation under RunOnce; the continuation finishes the job after the
// restart. The pieces and where they live:
//   - the RunOnce command and its fitting into Windows' limit (here;
//     stored by sequence/Continuation.cpp);
//   - the bound on continuations in a row that end on the restart path (here;
//     counted in the working folder by sequence/Continuation.cpp);
//   - the rename-aside of in-use files in a continuation (names here;
//     package/InUseFile.cpp);
//   - the continuation's own command line and its long folder form
//     (core/CommandLine.h, startup/Main.cpp).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace dariza {

// ""<tempDir>\dariza.exe" -reboot "<setupDir>""
std::string ContinuationCommand(const std::string& tempDir, const std::string& setupDir);

// The longest command Windows runs from a RunOnce value (its limit is 260
// characters with the terminating zero).
constexpr size_t kMaxRunOnceCommand = 259;

struct FittedCommand {
  std::string text;         // empty: no form fits
  bool shortPaths = false;  // built from the short (8.3) forms
};

// The continuation command within kMaxRunOnceCommand: with the folders as
// they are when that fits, else with their short forms (an empty short form
// stands for one that is not available: that folder keeps its long form).
FittedCommand FitContinuationCommand(const std::string& tempDir, const std::string& setupDir,
                                     const std::string& shortTempDir, const std::string& shortSetupDir);

// Continuation runs in a row that may end on the restart path and still
// schedule the next one; the one after that stops the chain.
constexpr int kMaxContinuationRestarts = 3;

// The count of continuation runs in a row that ended on the restart path,
// as stored in the working folder: decimal digits; anything else reads as 0.
int ParseRestartCount(const std::string& text);
// Whether a run that brings the count to `restarts` schedules another one.
bool MayScheduleContinuation(int restarts);

// What the restart path does, in this order. The continuation command is
// stored first: the un-registration and the removals stop the installed
// product, and run only once the continuation that completes the
// installation is stored (or the chain's bound says none is to be).
enum class RestartStep { kUnregisterCom, kRemoveMainService, kRemoveDriver, kScheduleContinuation };

struct RestartPlan {
  int restarts = 0;  // continuation runs in a row that end on the restart path, this one included
  // No form of the command fits (a long folder on a volume without 8.3
  // names): the run ends with "Failed to set data for 'dariza'" before any
  // step, and the installed product keeps running.
  bool commandTooLong = false;
  // The bound on continuations in a row is reached: the steps run, nothing
  // is stored.
  bool chainStopped = false;
  FittedCommand command;  // what kScheduleContinuation stores
  std::vector<RestartStep> steps;
};

// The restart path of a run that brings the count of continuations in a row
// to `restarts` (0 for a run that is no continuation), with the folders'
// short forms as FitContinuationCommand takes them.
RestartPlan PlanRestartPath(int restarts, const std::string& tempDir, const std::string& setupDir,
                            const std::string& shortTempDir, const std::string& shortSetupDir);

// Whether the error of a file creation over an existing payload file means
// that another process has the file in use, so that it may be renamed aside
// though it cannot be written: 5 (access denied: a running program's
// image), 32 (sharing violation), 33 (lock violation) or 1224 (a section
// maps it as data: a program that reads it through a file mapping).
bool IsInUseError(unsigned long error);

// The name an in-use payload file is moved to, in its own folder, so the new
// file can take its place: "<target>.old<attempt>" (attempt 1, 2, ...).
std::string AsideFileName(const std::string& target, int attempt);
constexpr int kMaxAsideAttempts = 99;

}  // namespace dariza
