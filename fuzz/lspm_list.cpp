// The star list lspm_n.dat, marked on a small frame with plate constants.
#include "FuzzInput.h"

#include "frame/ImageFrame.h"
#include "reduction/LspmStars.h"

#include <cstdint>

// Builds a solved plate by hand, so that the input's stars can be marked without any
// identification first.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "lspm_n.dat");
    CImageFrame frame;
    if (!frame.AllocatePixels(16, 100, 200))
        return 0;
    frame.m_bLoaded = 1;
    frame.m_plate = FramePlateConstants{2, 0, 0, 2, -200, -100};
    // These constants must undo m_plate: 2 * 100 - 200 = 0, and 0.5 * 0 + 100 = 100 again.
    frame.m_inversePlate = InversePlateConstants{0.5, 0, 0, 0.5, 100, 50};
    frame.m_dCentreRa = 10;
    frame.m_dCentreDec = 20;
    frame.m_bPlateSolved = 1;
    reduction::MarkLspmStars(&frame, path, 24.0, 5);
    return 0;
}
