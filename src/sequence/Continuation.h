// The continuation run's scheduling, for the restart path of the sequence.
#pragma once

namespace dariza {

// Stores the continuation command under RunOnce (within Windows' length
// limit, short paths when needed; "Failed to set data for 'dariza'" when no
// form fits), unless continuation runs in a row have met unwritable files
// too often: then nothing is scheduled and the step log says why. True when
// the command was stored.
bool ScheduleContinuation();

// Forgets the count of continuation runs in a row (a run that completes).
void ClearRestartCount();

}  // namespace dariza
