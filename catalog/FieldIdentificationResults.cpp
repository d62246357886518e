// The results step of a field identification, after its trials.
#include "catalog/FieldIdentifier.h"

#include "platform/ProgressTracker.h"

namespace catalog {

// Only the identifier's own state is settled here so far: the frame's share
// (plate constants both ways, marked catalogue stars, field bounds, the
// report or answer file and the hand-over of the catalogue columns) is still
// to be written. The catalogue columns and projections stay in the
// identifier until then.
int CFieldIdentifier::CompleteIdentification(int /*markRadius*/, bool /*quiet*/,
                                             platform::CProgressTracker* tracker)
{
    if (tracker)
        tracker->Step(1.0);
    m_bIdentified = m_trial.identified ? 1 : 0;
    return 1;
}

} // namespace catalog
