// The continuation run's scheduling, for the restart path of the sequence.
#pragma once

#include "core/ContinuationRules.h"

namespace dariza {

// What this run's restart path does: the count of continuation runs in a
// row that met unwritable files, and the continuation command within
// Windows' length limit (short paths when needed). Nothing is changed yet.
RestartPlan PlanRestart();

// Stores the plan's command under RunOnce, unless continuation runs in a
// row have met unwritable files too often: then nothing is scheduled and the
// step log says why. True when the command was stored; a key that does not
// open or a value that cannot be stored raises "Failed to set data for
// 'dariza'".
bool ScheduleContinuation(const RestartPlan& plan);

// Forgets the count of continuation runs in a row (a run that completes).
void ClearRestartCount();

}  // namespace dariza
