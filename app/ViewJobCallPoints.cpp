// Call points of the steps that the view's timers run for other parts of the
// program: the automatic processing and the blinking. Each one moves to its
// own file when its part lands.
#include "app/OrvelaView.h"

void CorvelaView::AutoProcessStep()
{
    // Nothing starts timer 1004 yet.
}

void CorvelaView::BlinkStep()
{
    // Nothing sets m_bBlinking yet.
}
