// Star detection on a real CCD frame against Source Extractor: the EY UMa
// thumbnail (256 x 256, BITPIX 16, BZERO 32768, 9 "/px; stored values as
// astropy read them, test-data step 21-fits.sh) and Source Extractor's
// sources on it (step 63-detect.sh, threshold 3, its default filter).
// Detection gives whole-pixel peaks (plateaus re-centred to whole pixels),
// Source Extractor isophotal barycentres: each of the 30 brightest
// detections must lie within 1.5 px of a source, a pixel's diagonal plus the
// offset of a barycentre from its peak on these 2 to 3 px wide images.
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"
#include "frame/ImageFrame.h"

#include "TestData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using catalog::CFieldIdentifier;

namespace {

// The thumbnail from its stored values and the BZERO and BSCALE astropy
// read, independently of the program's FITS reader.
bool LoadThumbnail(CImageFrame& f)
{
    std::ifstream table(testing_support::TestDataPath("fits/images.txt"));
    std::string line;
    int cols = 0, rows = 0, bitpix = 0;
    double bzero = 0, bscale = 1;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string name;
        if (in >> name >> cols >> rows >> bitpix >> bzero >> bscale && name == "thumbnail")
            break;
        cols = rows = 0;
    }
    if (cols != 256 || rows != 256 || bitpix != 16) {
        ADD_FAILURE() << "fits/images.txt has no 256 x 256 BITPIX 16 thumbnail row";
        return false;
    }
    std::ifstream raw(testing_support::TestDataPath("fits/thumbnail.raw"), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    if (bytes.size() != 2u * 256 * 256) {
        ADD_FAILURE() << "fits/thumbnail.raw holds " << bytes.size() << " bytes";
        return false;
    }
    if (!f.AllocatePixels(16, rows, cols))
        return false;
    f.m_dBZero = bzero;
    f.m_dBScale = bscale;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const std::size_t at = 2 * (static_cast<std::size_t>(r) * 256 + static_cast<std::size_t>(c));
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8);
        }
    f.m_dMinValue = -32768;
    f.m_dMaxValue = 32767;
    return true;
}

struct Source {
    double x, y; // 0-based pixels
};

std::vector<Source> SourceExtractorSources()
{
    std::vector<Source> out;
    std::ifstream in(testing_support::TestDataPath("detect/thumbnail-se.txt"));
    double x = 0, y = 0, flux = 0;
    int flags = 0;
    while (in >> x >> y >> flux >> flags)
        out.push_back({x - 1, y - 1}); // FITS pixels count from 1
    return out;
}

TEST(RealFrameDetectionTest, TheThirtyBrightestDetectionsAreSourceExtractorSources)
{
    CImageFrame frame;
    ASSERT_TRUE(LoadThumbnail(frame));
    const std::vector<Source> sources = SourceExtractorSources();
    ASSERT_GT(sources.size(), 100u) << "Source Extractor found " << sources.size() << " sources";

    // Brightness by the peak (scales of 10 "/px or more) and strict maxima
    // only. At the frame's own 9 "/px the smallest neighbour ranks stars
    // with the sky, and the vignetted left edge (up to 80 ADU above the
    // median) then puts sky peaks among the first 30; with plateaus allowed,
    // two equal sky pixels count as a flat top whose summed signal (sky
    // included) outranks every star.
    CProperties settings;
    settings.m_dScaleX = 20.0;
    settings.m_dScaleY = 20.0;
    settings.m_bUseOverexposed = 0;
    settings.m_bVeryManyStars = 0;
    CFieldIdentifier id(&frame, &settings);
    ASSERT_EQ(id.DetectStars(nullptr, 1, 1), 0);

    int matched = 0;
    for (int k = 0; k < 30; ++k) {
        const int col = id.m_pDetCol[static_cast<std::size_t>(k)];
        const int row = id.m_pDetRow[static_cast<std::size_t>(k)];
        ASSERT_NE(col, -1) << "only " << k << " stars detected";
        double nearest = 1e300;
        for (const Source& s : sources)
            nearest = std::min(nearest, std::hypot(s.x - col, s.y - row));
        EXPECT_LE(nearest, 1.5) << "detection " << k << " at column " << col << ", row " << row
                                << " (brightness " << id.m_pDetBrightness[static_cast<std::size_t>(k)]
                                << ") is " << nearest << " px from the nearest source";
        matched += nearest <= 1.5;
    }
    EXPECT_EQ(matched, 30);
}

} // namespace
