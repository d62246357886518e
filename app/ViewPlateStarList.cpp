// Command 32916: a star list measured elsewhere marked on the plate scan
// (the reading, fit and marking are ops/PlateStarList.h).
#include "app/OrvelaDoc.h"
#include "app/OrvelaView.h"
#include "frame/ImageFrame.h"
#include "ops/PlateStarList.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

// A refusal returned as text and a thrown FileError both end in a message box, but only the second
// goes on to the redraw.
void CorvelaView::OnMarkPlateStarsFromKonf()
{
    CImageFrame* frame = m_document.m_pCurrentFrame;
    if (!frame)
        return;
    try {
        const std::vector<ops::ListStar> stars = ops::ReadStarList(platform::DataFolder() + ops::kStarListName);
        const ops::StarListResult result =
            ops::MarkStarList(*frame, stars, m_properties.m_nAperture, platform::DataFolder() + ops::kListMapName);
        // With an error text the command stops here, so the frame is neither saved nor redrawn.
        if (!result.error.empty()) {
            platform::ShowMessage(result.error, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
            return;
        }
        frame->SavePartialFrame();
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
    // Also reached after a caught FileError, which may come once marks are already on the frame.
    Invalidate();
}
