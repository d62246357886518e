// The catalogue extract vyb3.bin, as the field identification reads it: a
// dated frame with twenty star positions identified against the input.
#include "FuzzInput.h"

#include "catalog/FieldIdentifier.h"
#include "frame/ImageFrame.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"
#include "settings/Properties.h"

#include <algorithm>
#include <cstdint>

// Puts the input in place as the extract, then fills the identifier's image-star arrays directly,
// so no pixels are allocated or measured; a platform::FileError counts as a normal end of the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, "vyb3.bin");
    CImageFrame frame;
    frame.m_nCols = 512;
    frame.m_nRows = 512;
    frame.m_nYear = 2018;
    frame.m_nMonth = 4;
    frame.m_nDay = 17;
    frame.m_nHour = 3;
    CProperties settings;
    settings.m_nFrameStars = 20;
    settings.m_nCatalogStars = 40;
    settings.m_nIdentMinStars = 6;
    settings.m_bNewScale = 0;
    catalog::CFieldIdentifier id(&frame, &settings);
    // The smaller count keeps the writes below inside the arrays the identifier allocated.
    const int n = std::min(20, id.m_nAllocatedImageStars);
    for (int i = 0; i < n; ++i) {
        // The remainders spread the stars without repeats inside the 512 by 512 frame: i = 5 gives
        // x = 20 + 485 % 470 = 35 and y = 15 + 305 = 320.
        id.m_pImageX[static_cast<std::size_t>(i)] = 20 + (i * 97) % 470;
        id.m_pImageY[static_cast<std::size_t>(i)] = 15 + (i * 61) % 480;
    }
    id.m_nImageStars = n;
    platform::CProgressTracker tracker;
    try {
        id.IdentifyField(2.0, 2.0, 5, true, &tracker, 1, 1, 1, 10, 0);
    } catch (const platform::FileError&) {
    }
    return 0;
}
