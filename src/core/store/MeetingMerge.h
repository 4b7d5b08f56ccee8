#pragma once
// Two changes of one meeting made apart (the user's, and a processing run's or
// another program's) brought together, so that neither is lost.
#include "records/Meeting.h"

namespace MeetingMerge {

// `theirs` (their new summary) with the user's changes from `base` to `mine` on
// top: their text except where the user changed it; their tasks, plus the tasks
// the user added or changed, without those the user deleted.
MeetingSummary summary(const MeetingSummary& theirs, const MeetingSummary& base, const MeetingSummary& mine);

// `current` (as another program left it) with the fields the user changed from
// `before` to `after` taken from `after`; every other field keeps its current
// value. The folder and identifier stay those of `current`.
Meeting edit(const Meeting& current, const Meeting& before, const Meeting& after);

} // namespace MeetingMerge
