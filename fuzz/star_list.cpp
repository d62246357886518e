// The fixed star lists bhabl3a.txt and z09653.con, read and mapped onto a
// small frame by both list identifications.
#include "FuzzInput.h"

#include "catalog/StarListIdentifier.h"
#include "frame/ImageFrame.h"
#include "platform/FileError.h"
#include "settings/Properties.h"

#include <cstdint>

// Gives the same bytes to both list files, then runs the two identifications in turn on one shared
// frame, so the second works on whatever the first left there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, catalog::CStarListIdentifier::kListFile);
    fuzzing::WriteInput(data, size, catalog::CStarListIdentifier::kThreeStarFile);
    CImageFrame frame;
    if (!frame.AllocatePixels(16, 120, 160))
        return 0;
    frame.m_dMaxValue = 32767;
    for (int r = 0; r < 120; ++r)
        for (int c = 0; c < 160; ++c)
            frame.m_ppShortRows[r][c] = static_cast<std::int16_t>((r * 37 + c * 11) % 200);
    frame.m_strPath = fuzzing::Folder() + "f.fit";
    // The objects lie at (20, 19), (90, 68) and (50, 40), all within the 120 rows and 160 columns.
    for (double x : {20.0, 90.0, 50.0})
        frame.AddMeasuredObject(x, x * 0.7 + 5, 0, 0, 0, 0, 0, 0, -1, 0, 0);
    CProperties settings;
    for (int which = 0; which < 2; ++which) {
        // A new identifier for each pass carries no star state over, so the measured stars must be
        // taken again before identifying.
        catalog::CStarListIdentifier id(&frame, &settings);
        id.TakeMeasuredStars();
        // Catching inside the loop lets the three-star pass run even when the first one ends in a
        // FileError.
        try {
            if (which == 0)
                id.IdentifyByList(1, 1, 5, 0);
            else
                id.IdentifyByThreeStars(1, 1, 5, 0);
        } catch (const platform::FileError&) {
        }
    }
    return 0;
}
