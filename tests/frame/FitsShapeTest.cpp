// The shape of a FITS file as the header reader gives it: what the save
// command asks before it writes over the file.
#include "frame/io/FitsShape.h"

#include "platform/TempFolder.h"

#include "FitsFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace fits_fixtures;
using testing_support::TempFolder;

} // namespace

TEST(FitsShape, ReadsTheHeaderOfPlainCubeForeignTruncatedAndMissingFiles)
{
    TempFolder dir("fitsshape");
    // 30 x 20 pixels of two bytes are 1200 bytes, which FITS pads to one block of 2880.
    const std::string plane = Header({Primary(16, 30, 20)}) + std::string(2880, '\0');
    const std::string cube = Header({Card("SIMPLE  =                    T"), NumberCard("BITPIX", "8"),
                                     NumberCard("NAXIS", "3"), NumberCard("NAXIS1", "4"), NumberCard("NAXIS2", "5"),
                                     NumberCard("NAXIS3", "6")}) +
                             std::string(2880, '\0');
    // NAXIS3 on a second header block: the whole header counts, not its first block.
    std::string longCube = Card("SIMPLE  =                    T") + NumberCard("BITPIX", "8") + NumberCard("NAXIS", "3") +
                           NumberCard("NAXIS1", "4") + NumberCard("NAXIS2", "5");
    // Five cards and 40 fillers make 45, more than the 36 that fit in a block, so NAXIS3 becomes
    // card 46, in the second block.
    for (int k = 0; k < 40; ++k)
        longCube += Card("COMMENT filler");
    longCube = Header({longCube, NumberCard("NAXIS3", "7")}) + std::string(2880, '\0');
    const std::string noEnd = Header({Primary(16, 30, 20)}, false);
    // opened and fits are separate answers: a JPEG opens but is not FITS, while a header without
    // END still counts as FITS but gives no size. planes is 1, not 0, wherever no third axis was
    // read.
    struct Row {
        const char* what;
        std::string bytes;
        bool write;
        bool opened, fits;
        int columns, rows, planes;
    } rows[] = {
        {"a plane", plane, true, true, true, 30, 20, 1},
        {"a cube", cube, true, true, true, 4, 5, 6},
        {"a cube whose NAXIS3 is on the second block", longCube, true, true, true, 4, 5, 7},
        {"a JPEG", std::string("\xFF\xD8\xFF\xE0") + std::string(3000, 'x'), true, true, false, 0, 0, 1},
        {"an empty file", std::string(), true, true, false, 0, 0, 1},
        {"a header without END", noEnd, true, true, true, 0, 0, 1},
        {"no file", std::string(), false, false, false, 0, 0, 1},
    };
    int k = 0;
    for (const Row& r : rows) {
        // Each row gets a file name of its own. With a shared name, the "no file" row would find
        // the file written by the row before it.
        const std::string path = dir / ("f" + std::to_string(++k) + ".fit");
        if (r.write)
            WriteFile(path, r.bytes);
        // A missing file comes back as opened = false rather than as an exception, unlike
        // CImageFrame::ReadFits.
        const frame::FitsFileShape s = frame::ReadFitsShape(path);
        EXPECT_EQ(s.opened, r.opened) << r.what;
        EXPECT_EQ(s.fits, r.fits) << r.what;
        EXPECT_EQ(s.columns, r.columns) << r.what;
        EXPECT_EQ(s.rows, r.rows) << r.what;
        EXPECT_EQ(s.planes, r.planes) << r.what;
    }
}
