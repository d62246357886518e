#pragma once
// The view's timer over the job machine's batch states, for tests that run
// a batch to its end without a view.
#include "ops/JobMachine.h"

namespace testing_support {

// Runs the step of each state the batch comes to, tick after tick, until it
// stops (kJobStop) or the ticks run out; false when it comes to a state no
// batch step takes.
inline bool TickBatch(ops::CJobMachine& jobs, int& state, int ticks)
{
    for (int tick = 0; tick < ticks && state != ops::kJobStop; ++tick) {
        switch (state) {
        case ops::kJobFolderStart: jobs.FolderStartStep(); break;
        case ops::kJobTopFolder: jobs.TopFolderStep(); break;
        case ops::kJobTopFolderStart: jobs.TopFolderStartStep(); break;
        case ops::kJobSubFolder: jobs.SubFolderStep(); break;
        case ops::kJobSubFolderStart: jobs.SubFolderStartStep(); break;
        case ops::kJobFolderFile: jobs.FolderFileStep(); break;
        case ops::kJobFitsFile: jobs.FitsFileStep(); break;
        default: return false;
        }
    }
    return true;
}

} // namespace testing_support
