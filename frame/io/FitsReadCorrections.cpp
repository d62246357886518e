// The corrections every FITS read ends with: the site dark-library
// correction (ApplySiteDark), then the zenith-camera correction
// (ApplyZenithCameraCorrection). Each decides by itself whether it applies to
// the frame, and a frame that an aborted read left without pixels must stay
// untouched.
#include "frame/ImageFrame.h"

void CImageFrame::ApplyFitsReadCorrections()
{
    ApplySiteDark();
    ApplyZenithCameraCorrection();
}
