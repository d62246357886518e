// Minor planets that earlier field searches found near this field, marked
// again on a newly identified frame.
#include "catalog/FieldIdentifier.h"

#include "astro/AstroConstants.h"
#include "settings/Properties.h"
#include "frame/analysis/MinorPlanetFiles.h"
#include "frame/analysis/MinorPlanetRecords.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace catalog {

namespace {

// The name of a kept position as the frame keeps a label: up to its
// terminator within the 34 bytes, zeros after it.
std::array<char, kLabelNameWidth> LabelName(const frame::MinorPlanetPositionRecord& r)
{
    static_assert(frame::kMinorPlanetLabelSize == kLabelNameWidth);
    std::array<char, kLabelNameWidth> name{};
    const std::size_t length = strnlen(r.label.data(), r.label.size());
    std::copy_n(r.label.begin(), length, name.begin());
    return name;
}

} // namespace

void CFieldIdentifier::LoadKnownMinorPlanets(double mjd, const std::string& folder)
{
    // An undated frame has no time to compare with.
    std::string bytes;
    if (mjd < 0 || !platform::ReadWholeFile(folder + "mpfmpc.bin", bytes))
        return;
    CImageFrame& f = *m_pFrame;
    const int R = m_pSettings->m_nAperture;
    for (const frame::MinorPlanetPositionRecord& r : frame::UnpackMinorPlanetRecords(bytes)) {
        const std::array<char, kLabelNameWidth> name = LabelName(r);
        const double dt = (mjd - r.mjd) * 24.0 * 60.0; // minutes
        if (!(std::fabs(dt) < 60))
            continue;
        const double s = r.motion * dt; // arc seconds
        const double dec = r.dec + s * std::cos(r.positionAngle * astro::Rad) / 3600.0;
        const double ra = r.ra + s * std::sin(r.positionAngle * astro::Rad) / (std::cos(dec * astro::Rad) * 54000.0);

        double x = -1, y = -1;
        f.SkyToPixel(ra, dec, x, y);
        // A planet predicted off the frame stays off it: the search for a
        // bright pixel near the edge must not pull it onto a star inside.
        // (-1, -1) also stands for no projection at all (90 degrees or more
        // from the field).
        if (!(x >= 0 && x < f.m_nCols && y >= 0 && y < f.m_nRows))
            continue;

        // The brightest whole-number pixel nearby; one in column or row 0
        // is not taken.
        frame::MoveToBrightestPixel(f, R, true, x, y);

        bool labelled = false;
        for (int k = 0; k < f.m_nObjectLabels && !labelled; ++k)
            labelled = f.m_ObjectLabels.name[static_cast<std::size_t>(k)] == name;
        if (labelled)
            continue;
        f.AddMarkedObject(x, y, R);
        f.AddObjectLabel(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)), name.data());
    }
}

} // namespace catalog
