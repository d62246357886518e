// Call points of the steps that the view's timers run for other parts of the
// program: the blinking, the
// photometry job and the night-series processing. Each one moves to its own
// file when its part lands.
#include "app/OrvelaView.h"

void CorvelaView::BlinkStep()
{
    // Nothing sets m_bBlinking yet.
}

void CorvelaView::PhotometryJobStep()
{
    // Nothing starts the photometry job yet; a state 200-299 reached anyway
    // ends the job.
    m_nJobState = ops::kJobStop;
}

void CorvelaView::ProcessMfkSeries(const std::string& folder)
{
    // The night-series processing of folder runs here; the folder batch
    // learns nothing from it and walks on.
    (void)folder;
}
