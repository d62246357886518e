// Call point of the step that the view's timer 1004 runs for the automatic
// processing; it moves to its own file when that part lands.
#include "app/OrvelaView.h"

void CorvelaView::AutoProcessStep()
{
    // Nothing starts timer 1004 yet.
}
