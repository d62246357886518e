// The corrections every FITS read ends with. The site dark-library
// correction (ApplySiteDark) and the zenith-camera correction
// (ApplyZenithCameraCorrection) are wired in here, in this order, when they
// are built; each decides by itself whether it applies to the frame, and a
// frame that an aborted read left without pixels must stay untouched.
#include "frame/ImageFrame.h"

void CImageFrame::ApplyFitsReadCorrections()
{
    ApplySiteDark();
    ApplyZenithCameraCorrection();
}
